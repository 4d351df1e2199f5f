// The headless script language: one command per line, '#' starts a comment.
//   run MS | touch X Y [MS] | down X Y | move X Y | up | type "TEXT" | uart
//   screenshot FILE.png [SCALE] | pixel X Y | peek SYMBOL TYPE | stats
//   reset | until SYMBOL [MS] | settle [MS]
// Commands that answer print one line on `out`.
#pragma once

#include <iosfwd>
#include <string>

#include "core/machine.h"

namespace fgsim {

constexpr int kExitOk = 0;
constexpr int kExitBadScript = 2;
constexpr int kExitFault = 3;

class ScriptRunner {
 public:
  ScriptRunner(Machine& machine, std::ostream& out, std::ostream& err)
      : machine_(machine), out_(out), err_(err) {}

  // Runs every line of `in`; `name` labels messages. Returns kExitOk, kExitBadScript
  // (after "NAME:LINE: why" on err) or kExitFault (after the fault report on err).
  int run(std::istream& in, const std::string& name);

  // One line as a debugger's `monitor` command, on a halted board: the commands
  // that run the board are refused; a touch is lifted and typed text arrives in
  // emulated time once the debugger lets the board run. The answer lines, or why not.
  static std::string monitor(Machine& machine, const std::string& line);

 private:
  void execute(const std::string& line);
  void settle(Picos idle);

  bool halted_ = false;  // lines from a debugger: time passes only when it lets the board run

  Machine& machine_;
  std::ostream& out_;
  std::ostream& err_;
};

// "12", "0.25", "1500.5" milliseconds -> picoseconds, exactly (up to 9 decimals).
// Throws std::invalid_argument on anything else.
Picos parseMillis(const std::string& text);

// Picoseconds as milliseconds: "2503.25" (no trailing zeros, up to 9 decimals).
std::string formatMillis(Picos time);

// The `stats` answer line.
std::string formatStats(const Stats& stats, Picos now);

}  // namespace fgsim
