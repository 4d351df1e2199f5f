// Execution control: runs the CPU between events, with the block hook that
// counts cycles and stops where the CPU must (the run's end, the next event,
// a deliverable interrupt, a fault handler), and the path every peripheral
// access takes (at its cycle within the block, events due before it fired
// first). Whatever else watches or steers the run is an observer on the one
// contract of core/execution_observer.h; the run control below is what an
// observer may use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/scheduler.h"
#include "core/block_cache.h"
#include "core/elf_image.h"
#include "core/exceptions.h"
#include "core/execution_observer.h"
#include "core/fault_report.h"
#include "core/nvic.h"
#include "core/time_base.h"
#include "core/unicorn_cpu.h"
#include "soc/register_store.h"

namespace fgsim {

class Execution {
 public:
  using Region = UnicornCpu::Region;

  // Loads `elf` and resets the CPU (SP from word 0, PC from word 1).
  // `systemClockHz` is asked after every system-control write.
  Execution(const ElfImage& elf, const std::string& elfPath, Scheduler& scheduler, Nvic& nvic,
            std::function<std::uint32_t()> systemClockHz);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // The CPU at the reset vector of flash as it is now: SP from word 0, PC from word 1.
  void resetCpu();

  // Where the register blocks are mapped.
  Bus& bus() { return cpu_; }

  // Runs until emulated time `until`, a fault or a semihosting exit (then
  // false) or a halt.
  bool run(Picos until);
  // The status of the program's semihosting exit, once it has made one (core/semihosting.h).
  std::optional<int> exitCode() const { return exitCode_; }

  // Observers (core/execution_observer.h), called in the order registered.
  // One that watches blocks (watchesBlock) is registered before the CPU runs.
  void observe(ExecutionObserver& observer);
  void forget(ExecutionObserver& observer);
  // SRAM accesses in [begin, end] reach `observer`'s memoryAccess. `stops`:
  // every access there that matters to the observer stops the CPU at it (a
  // watchpoint), so code that runs on the CPU without stopping made none and
  // its repetitions may be skipped; otherwise no code may be skipped unseen.
  HookId watchMemory(ExecutionObserver& observer, std::uint32_t begin, std::uint32_t end, bool stops = false);
  void unwatchMemory(HookId watch);
  // From an access hook or callback (the engine's PC reads the running block's
  // start): the instruction of the running block that accesses `address`.
  std::uint32_t accessingInstruction(bool write, std::uint32_t address) const;
  // Some SRAM is watched: no shortcut makes SRAM accesses off the CPU.
  bool sramWatched() const { return !memoryWatches_.empty(); }
  // Instructions that start in [begin, end] reach `observer`'s instruction(),
  // with no hook on any other instruction (a breakpoint's address; not while
  // instructions are watched, which serves them all).
  HookId watchCode(ExecutionObserver& observer, std::uint32_t begin, std::uint32_t end);
  void unwatchCode(HookId watch, std::uint32_t begin, std::uint32_t end);  // as watched
  // Some observer must see the CPU start an instruction in [begin, end) (a
  // breakpoint there): no shortcut may skip that code or run it off the CPU.
  bool pointIn(std::uint64_t begin, std::uint64_t end) const {
    return std::any_of(points_.begin(), points_.end(),
                       [&](const Subscriber& s) { return s.observer->holdsPoint(begin, end); });
  }
  // Some observer hears of every block start, of each block another one ran
  // (kTakenBlocks) or of SRAM accesses: code may not be skipped unseen.
  bool runWatchedClosely() const {
    return !everyBlock_.empty() || !takenBlocks_.empty() || memoryWatchesUnseen_ != 0;
  }
  // From an observer that took `block`: it ran `turns` times (the other
  // kTakenBlocks observers hear of it).
  void ranBlock(const ExecutionObserver& taker, std::uint64_t address, const KnownBlock& block,
                std::uint64_t turns) {
    for (const Subscriber& s : takenBlocks_)
      if (s.observer != &taker) s.observer->blockTaken(address, block, turns);
  }

  Picos now() const { return time_.now(); }
  const TimeBase& time() const { return time_; }
  const UnicornCpu& cpu() const { return cpu_; }
  const FaultReport& faultReport() const { return report_; }
  AccessLog& accessLog() { return log_; }
  const AccessLog& accessLog() const { return log_; }
  const Exceptions& exceptions() const { return exceptions_; }
  std::uint32_t stackPeak() const { return stack_.peak(); }
  StackDepth& stack() { return stack_; }
  std::uint64_t slices() const { return sliceCount_; }  // times the CPU was (re)started, a cost measure
  // Times the CPU was started other than to go on after an event: at a run's
  // start, after WFI, after a stop asked for before the next event (an
  // observer, a debugger), after code an observer ran itself. Events change
  // no SRAM and no register (a model raises an interrupt, counted apart), so
  // code that ran between two such starts with no exception taken depends
  // only on its registers and SRAM. Not kept in a snapshot: a run's start is
  // a resume whatever the count was.
  std::uint64_t resumes() const { return resumes_; }

  // ---- run control, for observers ----
  TimeBase& time() { return time_; }
  UnicornCpu& cpu() { return cpu_; }
  BlockCache& blocks() { return blocks_; }
  Scheduler& scheduler() { return scheduler_; }
  // At a block's start: a fault handler is there, or an observer must see it start.
  bool breaksAt(std::uint64_t address) const {
    return std::any_of(faultHandlers_.begin(), faultHandlers_.end(),
                       [address](std::uint32_t h) { return h != 0 && h == address; }) ||
           std::any_of(everyBlock_.begin(), everyBlock_.end(),
                       [address](const Subscriber& s) { return s.observer->stopsAt(address); });
  }
  // The CPU must stop now: the stop cycle is reached or an interrupt is due.
  bool stopDue() {
    if (time_.stopReached() || (irqCheck_ && exceptions_.due() != 0)) return true;
    irqCheck_ = false;
    return false;
  }
  // From a hook: the CPU stops after it (before the next instruction while
  // instructions are watched: Unicorn 2.0.1 then lets the block whose block
  // hook stopped the CPU run on uncounted).
  void requestStop() {
    stopRequested_ = true;
    time_.slowNextBlock();
    if (instructions_.empty()) cpu_.stop();
  }
  // A register read at `at` (events due by then fired first), noted.
  std::uint32_t readDevice(const Region& region, std::uint32_t offset, unsigned size, Picos at) {
    scheduler_.runUntil(at);
    RegisterStore::unmodelledAccess = Unmodelled::none;
    const std::uint32_t value = region.device->read(offset, size);
    if (RegisterStore::unmodelledAccess != Unmodelled::none) unmodelled(region, offset, value, false);
    note(region, offset, value, size, false);
    time_.updateStop();
    return value;
  }
  // A register write at the running block's next access time.
  void writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size);
  // The first access to each register no model implements is told to
  // `report` in one line (nobody: counted only).
  void reportGuestErrors(std::function<void(const std::string&)> report) { guestErrors_ = std::move(report); }
  // A failure of fgsim's own consistency found in a hook: the CPU stops and run() throws InternalError.
  void internalError(const std::string& what) {
    if (internalError_.empty()) internalError_ = what;
    requestStop();
  }
  void note(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size, bool write) {
    log_.note(
        MmioAccess{scheduler_.now(), region.base + offset, value, static_cast<std::uint8_t>(size), write});
  }

  // From a hook: the CPU stops and run() returns at once (no event fired, no exception entered).
  void halt() {
    halted_ = true;
    requestStop();
  }
  bool halted() const { return halted_; }
  void clearHalt() { halted_ = false; }
  // A hook asked the CPU to stop in this slice.
  bool stopRequested() const { return stopRequested_; }
  const ElfImage& elf() const { return elf_; }

  // Snapshots (core/snapshot.cpp, between runs): the CPU's registers and
  // SRAM, the time base and every count of the run. The block cache and the
  // engine's translations are rebuilt as the restored run needs them.
  template <typename Archive>
  void visitState(Archive& archive);
  // After a restore: the observers hear whether instructions are watched now,
  // where the saved run differed (a debugger's points came or went since),
  // and the block path's next start is checked.
  void restored();

 private:
  void fault(const std::string& what, std::uint32_t pc, const std::string& status = {});
  // An access that reached a model's register store (RegisterStore::unmodelledAccess).
  void unmodelled(const Region& region, std::uint32_t offset, std::uint32_t value, bool write);
  void instructionsWatchedChanged();
  // At a BKPT: true when it was a semihosting call, taken (an exit) or reported as a fault.
  bool semihostingCall();
  // The block hook with all its checks; out of line, so that its common path
  // (onBlock) saves no registers and ends in a jump here: nothing of the full
  // path may follow the call in onBlock.
  [[gnu::noinline]] void block(std::uint64_t address, std::uint32_t size);
  void checkBlock(std::uint64_t address, std::uint32_t size);
  // A pended or unmasked interrupt may be due: checked at the next block start.
  void checkInterruptsNext() {
    irqCheck_ = true;
    time_.slowNextBlock();
  }

  static void onBlock(void* engine, std::uint64_t address, std::uint32_t size, void* self);
  static void onInstruction(void* engine, std::uint64_t address, std::uint32_t size, void* self);
  static void onWatchedCode(void* engine, std::uint64_t address, std::uint32_t size, void* watch);
  static void onMemory(void* observer, bool write, std::uint32_t address, unsigned size);
  static void onInterrupt(void* engine, std::uint32_t intno, void* self);
  static bool onBadAccess(void* self, BadAccess kind, std::uint32_t address, int size, std::int64_t value);
  static std::uint64_t onRead(void* engine, std::uint64_t offset, unsigned size, void* region);
  static void onWrite(void* engine, std::uint64_t offset, unsigned size, std::uint64_t value, void* region);

  const ElfImage& elf_;
  Scheduler& scheduler_;
  Nvic& nvic_;
  std::function<std::uint32_t()> systemClockHz_;
  UnicornCpu cpu_;
  TimeBase time_;
  StackDepth stack_;
  Exceptions exceptions_;
  BlockCache blocks_;
  AccessLog log_;
  FaultReport report_;

  // The observers of each event, in the order registered; each has a bit of
  // its own for KnownBlock::watchers.
  struct Subscriber {
    ExecutionObserver* observer;
    std::uint32_t bit;
  };
  std::vector<Subscriber> observers_;
  std::vector<Subscriber> blockStarts_;
  std::vector<Subscriber> takeBlocks_;
  std::vector<Subscriber> blockRuns_;
  std::vector<Subscriber> takenBlocks_;
  std::vector<Subscriber> everyBlock_;
  std::vector<Subscriber> instructions_;
  std::vector<Subscriber> accesses_;
  std::vector<Subscriber> slices_;
  std::vector<Subscriber> exceptionObservers_;
  std::vector<Subscriber> points_;
  struct CodeWatch {
    Execution* execution;
    ExecutionObserver* observer;
  };
  std::map<HookId, std::unique_ptr<CodeWatch>> codeWatches_;
  bool inSlice_ = false;  // the CPU runs a slice of run(), not a start that frees deleted hooks
  std::optional<std::uint64_t> stoppedBefore_;  // the block a stop requested at its start keeps from running
  std::optional<HookId> instructionHook_;
  std::map<HookId, bool> memoryWatches_;  // whether each stops at what matters
  unsigned memoryWatchesUnseen_ = 0;      // those that do not

  bool stopRequested_ = false;
  bool irqCheck_ = true;
  std::array<std::uint32_t, 3> faultHandlers_{};
  bool halted_ = false;
  std::uint64_t sliceCount_ = 0;
  std::uint64_t resumes_ = 0;
  std::string internalError_;  // not thrown through Unicorn's frames
  std::function<void(const std::string&)> guestErrors_;
  std::optional<int> exitCode_;
  std::optional<std::uint32_t> refusedAt_;  // the engine's PC reads the block's start: the CPU is put there
  bool watchedWhenSaved_ = false;           // of the state restored last
};

}  // namespace fgsim
