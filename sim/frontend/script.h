// The headless script language: one command per line, '#' starts a comment.
//   run MS | touch X Y [MS] | down X Y | move X Y | up | type "TEXT" | uart
//   screenshot FILE.png [SCALE] | pixel X Y | peek SYMBOL TYPE | stats
//   reset | until SYMBOL [MS] | settle [MS]
//   coverage start|stop|write FILE.info | profile start|stop|write FILE
// Commands that answer print one line on `out`.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "instruments/recorded_run.h"

namespace fgsim {

// fgsim's exit codes, for every front end.
constexpr int kExitOk = 0;           // ran to the end
constexpr int kExitCannotStart = 1;  // the image cannot be loaded, a file cannot be opened, no display
constexpr int kExitBadScript = 2;    // a bad script line or command-line option
constexpr int kExitFault = 3;        // the firmware faulted
constexpr int kExitInternal = 4;     // fgsim's own consistency failure

// The longest `run`, `touch` hold or other time a script line may give, in milliseconds.
constexpr const char* kLongestTimeText = "999999999.999999999";

class ScriptRunner {
 public:
  ScriptRunner(Machine& machine, std::ostream& out, std::ostream& err)
      : machine_(machine), out_(out), err_(err), scriptTime_(machine.now()) {}

  // Runs every line of `in`; `name` labels messages. Returns kExitOk, kExitBadScript
  // (after "NAME:LINE: why" on err), kExitFault (after the fault report on err)
  // or kExitInternal (after "fgsim: internal error: why").
  int run(std::istream& in, const std::string& name);

  // The record the coverage and profile commands use (else one of the runner's own, made at first use).
  void useRecord(RecordedRun& record) { record_ = &record; }

  // One line as a debugger's `monitor` command, on a halted board: the commands
  // that run the board are refused; a touch is lifted and typed text arrives in
  // emulated time once the debugger lets the board run. The answer lines, or why not.
  static std::string monitor(Machine& machine, const std::string& line);

 private:
  void execute(const std::string& line);
  // Advances the script's own clock by `duration` and the machine to it. The
  // machine stops at the first block boundary at or past its target, so the
  // script keeps the sum of its times and never counts from where the machine stopped.
  void advance(Picos duration);
  void settle(Picos idle);
  void record(const std::vector<std::string>& words);

  bool halted_ = false;  // lines from a debugger: time passes only when it lets the board run

  Machine& machine_;
  std::ostream& out_;
  std::ostream& err_;
  Picos scriptTime_;
  RecordedRun* record_ = nullptr;
  std::unique_ptr<RecordedRun> ownRecord_;
};

// "12", "0.25", "1500.5" milliseconds -> picoseconds, exactly (up to 9 decimals,
// at most kLongestTimeText). Throws std::invalid_argument on anything else.
Picos parseMillis(const std::string& text);

// Picoseconds as milliseconds: "2503.25" (no trailing zeros, up to 9 decimals).
std::string formatMillis(Picos time);

// The `stats` answer line.
std::string formatStats(const Stats& stats, Picos now);

}  // namespace fgsim
