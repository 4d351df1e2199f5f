// The headless script language: one command per line (at most kLongestLine
// bytes), '#' starts a comment. ScriptRunner::commands() is the table of
// commands: it drives the runner, --help, the `monitor` commands of the gdb
// front end, and a test holds the README's and docs/fgsim.md's tables to it.
// Commands that answer print one line on `out`; the checks (expect,
// expect-not, assert, until) are silent when they hold and end the script
// with their own exit code when not.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "debug/debug_target.h"
#include "frontend/exit_codes.h"
#include "frontend/output_folder.h"
#include "instruments/recorded_run.h"

namespace fgsim {

// The longest `run`, `touch` hold or other time a script line may give, in milliseconds.
constexpr const char* kLongestTimeText = "999999999.999999999";
// A longer script line is refused while it is read, before it is kept in memory;
// a `type` text is therefore at most this long too.
constexpr std::size_t kLongestLine = 4096;

class ScriptRunner {
 public:
  using Words = std::vector<std::string>;
  struct Command {
    std::string_view name;       // one word, or two ("assert peek")
    std::string_view arguments;  // after the name, as the usage shows them: "X Y [MS]"
    unsigned fewest;             // words after the name
    unsigned most;
    bool timePasses;        // the board runs in a script
    bool monitor;           // also a debugger's `monitor` command (on the halted board)
    std::string_view does;  // one line, for --help
    void (ScriptRunner::*handler)(const Words& arguments);
  };
  static std::span<const Command> commands();
  // The script commands' lines for --help.
  static std::string commandsHelp();
  // The usage lines of all commands, or of the `monitor` ones only.
  static std::string usageLines(bool monitorOnly);

  // The record the coverage and profile commands use (else one of the runner's own, made at first use).
  void useRecord(RecordedRun& record) { record_ = &record; }

  ScriptRunner(Machine& machine, std::ostream& out, std::ostream& err)
      : machine_(machine), out_(out), err_(err), scriptTime_(machine.now()) {}

  // Runs every line of `in`; `name` labels messages. Returns kExitOk, the
  // exit code of a bad line or a failed check (after "NAME:LINE: why" on err),
  // kExitFault (after the fault report on err), kExitInternal (after "fgsim:
  // internal error: why") or the status of the firmware's semihosting exit.
  int run(std::istream& in, const std::string& name);

  // What `monitor coverage|profile` record: the run's record (--coverage,
  // --profile) when given, else one made at the first of them, kept for the session.
  struct MonitorRecord {
    RecordedRun* given = nullptr;
    std::unique_ptr<RecordedRun> own;
  };
  // One line as a debugger's `monitor` command, on a halted board: only the
  // commands marked `monitor` (and `help`, their usage lines); a touch is lifted and typed text arrives in
  // emulated time once the debugger lets the board run. The answer lines, or
  // why not (a bad line, a refused command, a failed check: not ok). Files
  // it writes go through `outputs` (frontend/output_folder.h). Without
  // `record`, a coverage or profile record lasts for that line only.
  static MonitorAnswer monitor(Machine& machine, OutputFolder& outputs, const std::string& line,
                               MonitorRecord* record = nullptr);

 private:
  void execute(const std::string& line);
  // Advances the script's own clock by `duration` and the machine to it. The
  // machine stops at the first block boundary at or past its target, so the
  // script keeps the sum of its times and never counts from where the machine stopped.
  void advance(Picos duration);
  // The script's time `duration` from now; refused past the end of fgsim's clock.
  Picos deadline(Picos duration) const;
  // Takes the terminal's new output into received_; true when there was some.
  bool collect();

  void runFor(const Words& w);
  void touch(const Words& w);
  void down(const Words& w);
  void move(const Words& w);
  void up(const Words& w);
  void type(const Words& w);
  void uart(const Words& w);
  void screenshot(const Words& w);
  void pixel(const Words& w);
  void peek(const Words& w);
  void stats(const Words& w);
  void reset(const Words& w);
  void until(const Words& w);
  void settle(const Words& w);
  void expect(const Words& w);
  void expectNot(const Words& w);
  void assertPeek(const Words& w);
  void assertPixel(const Words& w);
  void trace(const Words& w);
  void coverage(const Words& w);
  void profile(const Words& w);
  void record(const Words& w, bool coverage);
  void traceStop(const Words& w);
  void snapshot(const Words& w);
  void restore(const Words& w);

  bool halted_ = false;              // lines from a debugger: time passes only when it lets the board run
  OutputFolder* outputs_ = nullptr;  // lines from a debugger: where their files may go

  Machine& machine_;
  std::ostream& out_;
  std::ostream& err_;
  Picos scriptTime_;
  // What the terminal received and neither `uart` nor a match of `expect` has
  // taken yet (its newest SerialTerminal::kOutputKept bytes); lineStart_: it
  // starts at the beginning of a line.
  std::string received_;
  bool lineStart_ = true;
  RecordedRun* record_ = nullptr;
  std::unique_ptr<RecordedRun> ownRecord_;
  MonitorRecord* monitorRecord_ = nullptr;  // lines from a debugger: the session's record
  // A script's snapshots: the board and where the script's own reading stood.
  struct Moment {
    Snapshot board;
    Picos scriptTime;
    std::string received;
    bool lineStart;
  };
  std::map<std::string, Moment> moments_;
};

// "12", "0.25", "1500.5" milliseconds -> picoseconds, exactly (up to 9 decimals,
// at most kLongestTimeText). Throws std::invalid_argument on anything else.
Picos parseMillis(const std::string& text);

// Picoseconds as milliseconds: "2503.25" (no trailing zeros, up to 9 decimals).
std::string formatMillis(Picos time);

// The `stats` answer line.
std::string formatStats(const Stats& stats, Picos now);

}  // namespace fgsim
