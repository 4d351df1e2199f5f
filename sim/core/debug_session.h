// The Machine as a gdb target (debug/debug_target.h). Breakpoints, watchpoints
// and single steps make the session an observer of the run (core/
// execution_observer.h) only while some exist, so a session without them runs
// as fast as a run without a debugger. Breakpoints alone cost a hook on their
// own instructions and the full block hook at the blocks that hold them; the
// exact shortcuts stay on and skip no code that holds one. While a step or a
// watchpoint exists every instruction is watched and the shortcuts pause (the
// cycle counts stay the same). A stop inside a translated block puts the cycle
// and instruction counts back to that instruction.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/execution.h"
#include "core/machine.h"
#include "debug/debug_points.h"
#include "debug/debug_target.h"

namespace fgsim {

class DebugSession final : public DebugTarget, private ExecutionObserver {
 public:
  // Answers a monitor command other than reset: the text for gdb and whether it succeeded.
  using Monitor = std::function<MonitorAnswer(const std::string& command)>;
  static constexpr Picos kDefaultSlice = 5'000'000'000;  // 5 ms of emulated time per resume
  // Instruction hooks kept in place after their breakpoint or step is gone (see moveInstructionHooks).
  static constexpr std::size_t kKeptInstructionHooks = 64;
  // SRAM ranges kept hooked through a step after their watchpoint is gone (see moveMemoryHooks).
  static constexpr std::size_t kKeptMemoryHooks = 8;

  // `monitor` may be empty (every monitor command is then unknown).
  DebugSession(Machine& machine, Monitor monitor, Picos slice = kDefaultSlice);
  ~DebugSession() override;
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  bool readRegister(int number, std::uint64_t& value) override;
  bool writeRegister(int number, std::uint64_t value) override;
  // Flash and SRAM, and register blocks through their peek. Writes reach SRAM
  // and, as a CPU store of 1, 2 or 4 aligned bytes at the current cycle,
  // register blocks; flash is refused (the firmware cannot write it either).
  bool readMemory(std::uint32_t address, std::span<std::uint8_t> out) override;
  bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  // `load`: 1 KiB erase blocks, programming clears bits only (a write into
  // flash not erased gives the AND), and finishFlash() resets the chip with the
  // programmed image, which every later reset keeps (flash holds its contents
  // across a reset). An image other than the ELF's runs without the exact
  // shortcuts, which know the ELF's code.
  bool eraseFlash(std::uint32_t address, std::uint32_t length) override;
  bool writeFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool finishFlash() override;
  bool insertBreakpoint(std::uint32_t address) override;
  bool removeBreakpoint(std::uint32_t address) override;
  bool insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;
  bool removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;
  // Runs up to `slice` of emulated time. A semihosting exit is `exited` with
  // its status, a fault `fault` with the report, on this and every later resume.
  std::optional<StopReason> resume(ResumeMode mode) override;
  void requestInterrupt() override { interruptRequested_ = true; }
  // Machine::reset(); emulated time restarts at zero. The points stay.
  void reset() override;
  MonitorAnswer monitor(const std::string& command) override;

  // The debugger is gone: the board runs as without one (no hook, the
  // shortcuts back) until the next resume installs what the points need.
  void release();

 private:
  // The counts at the start of the instruction stopped at.
  struct Rewind {
    std::uint64_t cycles;
    std::uint64_t instructions;
    std::uint64_t address;
  };
  // The state at the start of an instruction whose access hit a watchpoint.
  struct Undo {
    std::array<std::uint64_t, 40> registers{};
    std::uint32_t pc = 0;
    std::uint32_t savedAddress = 0;  // SRAM bytes the store was about to change
    std::vector<std::uint8_t> savedBytes;
  };

  // What the session's subscriptions serve. They change only when this does
  // (gdb takes its points out and puts them back at every stop, and steps
  // over a breakpoint before each continue): a change of `code`, `watching`
  // or `memory` drops all translated code, which Unicorn 2.0.1 then
  // translates again into fresh code-buffer memory; an instruction hook added
  // or removed drops only the blocks that hold its instruction.
  struct HookPlan {
    bool code = false;      // every block start and instruction: register-block watchpoints
    bool watching = false;  // register-block accesses (their watchpoints)
    // Without `code`: a step sees every block start, and a hook on each of
    // `instructions` alone (sorted: the breakpoints, the instruction after a
    // step's) serves the rest; the blocks that hold one have their starts seen.
    bool stepping = false;
    std::vector<std::uint32_t> instructions;
    // Watched [begin, end] outside them: an access that hits stops the CPU
    // right after it, and is undone (the instruction found in its block).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> memory;
    bool operator==(const HookPlan&) const = default;
  };

  Execution& execution() { return machine_.execution(); }
  HookPlan wantedHooks() const;
  void installHooks(const HookPlan& plan);
  void removeHooks();
  static unsigned eventsOf(const HookPlan& plan);
  // Hooks on the SRAM ranges of `wanted`; while `stepping`, some no longer wanted kept.
  void moveMemoryHooks(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& wanted, bool stepping);
  // Hooks on the instructions of `wanted` (sorted), some no longer wanted kept.
  void moveInstructionHooks(const std::vector<std::uint32_t>& wanted);
  void stopAt(std::uint64_t address, StopReason reason);
  // The program's semihosting exit (`exited`) or its fault, once either happened.
  std::optional<StopReason> endOfProgram() const;
  // Starts programming from the flash as it is (the first erase or write of a load).
  void startProgramming();
  bool watchHit(std::uint32_t address, unsigned size, bool write);
  // The engine cannot stop the CPU inside an IT block (it runs on to the
  // block's end): whether `address`, about to run in the running block, is
  // one of the instructions an IT made conditional.
  bool insideItBlock(std::uint32_t address);
  void undoWatchedInstruction();

  // ---- reverse execution (core/debug_reverse.cpp) ----
  // Checkpoints (snapshots) every kCheckpointInterval of emulated time while
  // a forward run goes on, and where an input was given; going back is
  // re-running from one, deterministically, to the moment wanted, with the
  // inputs given while debugging applied again at their moments.
  struct Moment {
    std::uint64_t cycles;
    std::uint64_t instructions;
    std::uint32_t pc;
    bool operator==(const Moment&) const = default;
    bool before(const Moment& other) const {
      return instructions < other.instructions ||
             (instructions == other.instructions && cycles < other.cycles);
    }
    std::pair<std::uint64_t, std::uint64_t> key() const { return {instructions, cycles}; }
  };
  struct Checkpoint {
    Moment at;
    Snapshot board;
    std::size_t inputs;  // how many of inputs_ the board has seen
  };
  // A monitor command that changes the board's inputs, given at `at`.
  struct Input {
    Moment at;
    std::string command;
  };
  static constexpr Picos kCheckpointInterval = 100'000'000'000;  // 100 ms of emulated time
  // At about 190 KiB each, at most 48 MiB: the last 25.6 s of a run at one per interval.
  static constexpr std::size_t kCheckpoints = 256;
  // A re-run to an exact moment runs at full speed to this many cycles before
  // it, then single-steps: a block start close before any instruction.
  static constexpr std::uint64_t kApproach = 4096;

  Moment moment() const;
  void checkpoint();
  // A forward run's checkpoint, once the newest before now is kCheckpointInterval old.
  void periodicCheckpoint();
  void forgetHistory();
  void restoreCheckpoint(const Checkpoint& checkpoint);
  // The newest checkpoint strictly before `end` (nullptr: none).
  const Checkpoint* checkpointBefore(const Moment& end) const;
  StopReason runToStop(ResumeMode mode);
  // The inputs logged for the moment the board is at, given again.
  void applyInputs();
  std::optional<StopReason> approach(const Moment& target, bool landing, std::uint64_t margin);
  std::optional<StopReason> replayTo(const Moment& end, bool exact, std::uint64_t margin = 0);
  std::optional<StopReason> forwardToInput();
  std::optional<StopReason> stepOverWatchpoint();
  // A monitor input while reverse execution is on: the future after now is
  // dropped, the input applied, logged and checkpointed (where the board can
  // be: not while a `touch` waits to be lifted, its front end's event).
  MonitorAnswer recordInput(const std::string& command);
  std::optional<StopReason> reverse(ResumeMode mode);
  std::optional<StopReason> reverseStep();
  std::optional<StopReason> reverseContinue();
  std::string reverseMonitor(bool on);

  // The observer's side.
  unsigned events() const override { return observed_; }
  bool watchesBlock(std::uint64_t address, const KnownBlock& known) const override {
    return holdsPoint(address, address + known.timing.size);
  }
  bool holdsPoint(std::uint64_t begin, std::uint64_t end) const override {
    const auto& at = installed_.instructions;
    const auto first = std::lower_bound(at.begin(), at.end(), begin);
    return installed_.stepping || (first != at.end() && *first < end);
  }
  void blockStarts(std::uint64_t address, std::uint32_t size) override;
  void blockRuns(std::uint64_t address, const KnownBlock& block, std::uint64_t turns) override;
  void instruction(std::uint64_t address) override;
  bool beforeRead(const Region& region, std::uint32_t offset, unsigned size, std::uint32_t& value) override;
  bool beforeWrite(const Region& region, std::uint32_t offset, unsigned size) override {
    return watchHit(region.base + offset, size, true);
  }
  void memoryAccess(std::uint32_t address, unsigned size, bool write) override {
    watchHit(address, size, write);
  }

  Machine& machine_;
  Monitor monitor_;
  Picos slice_;
  DebugPoints points_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>
      watchedMemory_;             // [begin, end] outside register blocks
  unsigned registerWatches_ = 0;  // watchpoints on register blocks
  unsigned observed_ = 0;         // the events subscribed to while registered
  std::map<std::pair<std::uint32_t, std::uint32_t>, HookId> memoryWatches_;  // by [begin, end]
  std::map<std::uint32_t, HookId> instructionWatches_;                       // by address
  HookPlan installed_;
  std::atomic<bool> interruptRequested_ = false;

  // Flash programming: the image being programmed (empty between loads), the
  // last one finished (empty: the ELF's), the ELF's own, and whether the
  // machine was made with the shortcuts.
  std::vector<std::uint8_t> programming_;
  std::vector<std::uint8_t> programmed_;
  std::vector<std::uint8_t> imageFlash_;
  bool imageShortcuts_ = true;

  // One resume (possibly over several calls while the target keeps running).
  bool running_ = false;
  bool stepping_ = false;
  std::uint32_t resumePc_ = 0;
  std::uint64_t exceptionsAtResume_ = 0;
  bool firstInstruction_ = true;    // stepping: the instruction at resumePc_ has not run yet
  std::uint32_t stepNext_ = 0;      // stepping: the instruction after it (after an IT's block)
  bool skipBreak_ = true;           // a breakpoint at resumePc_ has not been passed yet
  std::uint64_t blockAddress_ = 0;  // the block the CPU entered last
  std::uint32_t blockSize_ = 0;
  // The instructions an IT still made conditional where the block at itBlock_ started.
  std::uint64_t itBlock_ = 0;
  unsigned itLeft_ = 0;
  std::uint64_t instruction_ = 0;  // the address of the instruction that runs (while watching or stepping)
  std::optional<Rewind> rewind_;
  std::optional<StopReason> stop_;
  std::optional<Undo> undo_;

  std::map<std::pair<std::uint64_t, std::uint64_t>, Checkpoint> history_;  // by Moment::key
  std::vector<Input> inputs_;                                              // in the order of their moments
  std::size_t nextInput_ = 0;       // the first of inputs_ the board has not seen
  std::optional<Checkpoint> near_;  // where the last reverse step ran from: close before its moment
  Picos runLimit_ = kNever;         // a resume runs no further than this
  bool passWatch_ = false;          // a step over an access the watchpoints stopped at
  bool recording_ = false;          // `monitor reverse on`: checkpoints are taken
  bool replaying_ = false;          // re-running the history: nothing is recorded
};

}  // namespace fgsim
