// Execution control: runs the CPU between events, with the block hook that
// counts cycles and stops where the CPU must (the run's end, the next event,
// a deliverable interrupt, a breakpoint, a fault handler), and the path every
// peripheral access takes (at its cycle within the block, events due before
// it fired first). It owns the CPU and the units around it; the exact
// shortcuts are one optional unit plugged into the block hook and the access
// path, present when MachineOptions::shortcuts says so.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/scheduler.h"
#include "core/block_cache.h"
#include "core/elf_image.h"
#include "core/exceptions.h"
#include "core/fault_report.h"
#include "core/nvic.h"
#include "core/time_base.h"
#include "core/unicorn_cpu.h"
#include "soc/register_store.h"

namespace fgsim {

class RamWrites;
class Shortcuts;

class Execution {
 public:
  using Region = UnicornCpu::Region;
  static constexpr std::uint64_t kNoBreak = ~std::uint64_t{0};

  // Loads `elf` and resets the CPU (SP from word 0, PC from word 1).
  // `systemClockHz` is asked after every system-control write.
  Execution(const ElfImage& elf, const std::string& elfPath, Scheduler& scheduler, Nvic& nvic,
            std::function<std::uint32_t()> systemClockHz, bool shortcuts);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // Where the register blocks are mapped.
  Bus& bus() { return cpu_; }

  // Runs until emulated time `until`, a fault or a semihosting exit (then
  // false) or a hit breakpoint.
  bool run(Picos until);
  // The status of the program's semihosting exit, once it has made one (core/semihosting.h).
  std::optional<int> exitCode() const { return exitCode_; }
  // The block hook stops before the block at `address` (kNoBreak: none);
  // breakpointHit() tells whether it did (at once when the PC is there already).
  void setBreakpoint(std::uint64_t address) {
    breakAt_ = address;
    if (address != kNoBreak) time_.slowNextBlock();
    breakHit_ = address != kNoBreak && (cpu_.reg(UC_ARM_REG_PC) & ~1u) == address;
  }
  bool breakpointHit() const { return breakHit_; }

  Picos now() const { return time_.now(); }
  const TimeBase& time() const { return time_; }
  const UnicornCpu& cpu() const { return cpu_; }
  const FaultReport& faultReport() const { return report_; }
  AccessLog& accessLog() { return log_; }
  const AccessLog& accessLog() const { return log_; }
  const Exceptions& exceptions() const { return exceptions_; }
  std::uint32_t stackPeak() const { return stack_.peak(); }
  std::uint64_t slices() const { return slices_; }  // times the CPU was (re)started, a cost measure

  // ---- for the shortcuts ----
  TimeBase& time() { return time_; }
  UnicornCpu& cpu() { return cpu_; }
  BlockCache& blocks() { return blocks_; }
  Scheduler& scheduler() { return scheduler_; }
  // At a block's start: a breakpoint or fault handler is there.
  bool breaksAt(std::uint64_t address) const {
    return address == breakAt_ || std::any_of(faultHandlers_.begin(), faultHandlers_.end(),
                                              [address](std::uint32_t h) { return h != 0 && h == address; });
  }
  // The CPU must stop now: the stop cycle is reached or an interrupt is due.
  bool stopDue() {
    if (time_.stopReached() || (irqCheck_ && exceptions_.due() != 0)) return true;
    irqCheck_ = false;
    return false;
  }
  // From a hook: the CPU stops after it.
  void requestStop() {
    stopRequested_ = true;
    time_.slowNextBlock();
    if (!stopFromCodeHook_) cpu_.stop();
  }
  // A register read at `at` (events due by then fired first), noted.
  std::uint32_t readDevice(const Region& region, std::uint32_t offset, unsigned size, Picos at) {
    scheduler_.runUntil(at);
    RegisterStore::unmodelledAccess = false;
    const std::uint32_t value = region.device->read(offset, size);
    if (RegisterStore::unmodelledAccess) log_.noteUnmodelled(region.base + offset);
    note(region, offset, value, size, false);
    time_.updateStop();
    return value;
  }
  // A register write at the running block's next access time.
  void writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size);
  // A failure of fgsim's own consistency found in a hook: the CPU stops and run() throws InternalError.
  void internalError(const std::string& what) {
    if (internalError_.empty()) internalError_ = what;
    requestStop();
  }
  void note(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size, bool write) {
    log_.note(
        MmioAccess{scheduler_.now(), region.base + offset, value, static_cast<std::uint8_t>(size), write});
  }

  // ---- for a debugger (core/debug_session.h); nothing here runs while none is set ----
  // Sees every register-block access before the model does; true: the model is
  // not called (a read returns the side-effect-free peek).
  class AccessWatch {
   public:
    virtual bool stopsBefore(std::uint32_t address, unsigned size, bool write) = 0;

   protected:
    ~AccessWatch() = default;
  };
  void watchAccesses(AccessWatch* watch) { accessWatch_ = watch; }
  // From a hook: the CPU stops and run() returns at once (no event fired, no exception entered).
  void halt() {
    breakHit_ = true;
    requestStop();
  }
  void clearHalt() { breakHit_ = false; }
  // A hook asked the CPU to stop in this slice.
  bool stopRequested() const { return stopRequested_; }
  // With a code hook on every instruction, a stop is made by that hook (before
  // the next instruction): Unicorn 2.0.1 then lets the block whose block hook
  // stopped the CPU run on uncounted.
  void stopFromCodeHook(bool on) { stopFromCodeHook_ = on; }
  // While paused the shortcuts do nothing (every instruction runs on the CPU,
  // where hooks see it); they come back with a fresh state. Exact either way.
  void pauseShortcuts(bool paused);
  const ElfImage& elf() const { return elf_; }

 private:
  void fault(const std::string& what, std::uint32_t pc);
  // At a BKPT: true when it was a semihosting call, taken (an exit) or reported as a fault.
  bool semihostingCall();
  // The block hook with all its checks; out of line, so that its common path
  // (onBlock) saves no registers.
  [[gnu::noinline]] void block(std::uint64_t address, std::uint32_t size);
  // A pended or unmasked interrupt may be due: checked at the next block start.
  void checkInterruptsNext() {
    irqCheck_ = true;
    time_.slowNextBlock();
  }

  static void onBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void onInterrupt(uc_engine* uc, std::uint32_t intno, void* self);
  static bool onInvalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                        void* self);
  static std::uint64_t onRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* region);
  static void onWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* region);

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
  std::unique_ptr<Shortcuts> shortcuts_;  // null: every instruction runs on Unicorn
  std::unique_ptr<RamWrites> ramWrites_;  // null: stores take libunicorn's own path
  bool shortcutsChosen_;
  AccessWatch* accessWatch_ = nullptr;
  bool stopFromCodeHook_ = false;

  bool stopRequested_ = false;
  bool irqCheck_ = true;
  std::array<std::uint32_t, 3> faultHandlers_{};
  std::uint64_t breakAt_ = kNoBreak;
  bool breakHit_ = false;
  std::uint64_t slices_ = 0;
  std::string internalError_;  // not thrown through Unicorn's frames
  std::optional<int> exitCode_;
};

}  // namespace fgsim
