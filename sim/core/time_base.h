// The CPU's time base: cycles counted at the system clock, converted to the
// scheduler's picoseconds. A clock change starts a new segment (cycle count
// and time where it happened), so earlier times stay exact. Also where in the
// running block a peripheral access happens, and the cycle the CPU stops at:
// the earlier of the run's target and the next event.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/scheduler.h"
#include "core/thumb_timing.h"

namespace fgsim {

class TimeBase {
 public:
  TimeBase(const Scheduler& scheduler, std::uint32_t clockHz)
      : scheduler_(scheduler), period_(periodOfHz(clockHz)), clockHz_(clockHz) {}

  std::uint64_t cycles() const { return cycles_; }
  std::uint64_t instructions() const { return instructions_; }
  Picos timeAt(std::uint64_t c) const { return timeBase_ + (c - cycleBase_) * period_; }
  std::uint64_t cyclesAt(Picos t) const {
    if (t == kNever) return ~std::uint64_t{0};
    return t <= timeBase_ ? cycleBase_ : cycleBase_ + (t - timeBase_ + period_ - 1) / period_;
  }
  Picos now() const { return timeAt(cycles_); }

  // The system clock is `hz` from cycle `atCycles` on (0: unchanged).
  void setClock(std::uint32_t hz, std::uint64_t atCycles) {
    if (hz == clockHz_ || hz == 0) return;
    timeBase_ = timeAt(atCycles);
    cycleBase_ = atCycles;
    clockHz_ = hz;
    period_ = periodOfHz(hz);
    stopKnown_ = false;
  }

  // ---- where the CPU stops ----
  void setTarget(Picos target) { target_ = target; }
  // Renewed whenever an access may have scheduled an earlier event.
  void updateStop() {
    const Picos stop = std::min(target_, scheduler_.nextDue());
    if (stop == stopTime_ && stopKnown_) return;
    stopTime_ = stop;
    stopKnown_ = true;
    stopCycles_ = cyclesAt(stop);
  }
  std::uint64_t stopCycles() const { return stopCycles_; }
  bool stopReached() const { return cycles_ >= stopCycles_; }
  // WFI: the CPU sleeps until the stop.
  void sleepToStop() { cycles_ = std::max(cycles_, stopCycles_); }

  // ---- blocks ----
  // A block starts at `address`: the branch that got there was taken unless it follows on.
  void arriveAt(std::uint64_t address) {
    if (address != expectedNext_) cycles_ += 1;
    expectedNext_ = address;
  }
  // The CPU resumes at `address` without a branch (exception entry and return, WFI).
  void continueAt(std::uint64_t address) { expectedNext_ = address; }
  // The block at `address` runs: its cycles and instructions counted at its
  // start, its accesses timed from there.
  void runBlock(std::uint64_t address, const BlockTiming& block) {
    blockStartCycles_ = cycles_;
    accessOffsets_ = block.accessOffsets.data();
    accessCount_ = static_cast<unsigned>(block.accessOffsets.size());
    accessIndex_ = 0;
    cycles_ += block.cycles;
    instructions_ += block.instructions;
    expectedNext_ = address + block.size;
  }
  // Between slices: accesses happen at the current cycle.
  void leaveBlock() { accessCount_ = 0; }
  void add(std::uint64_t cycles, std::uint64_t instructions) {
    cycles_ += cycles;
    instructions_ += instructions;
  }
  // When the running block's next access happens (never before the scheduler's now).
  Picos accessTime() {
    std::uint64_t at = cycles_;
    if (accessCount_ != 0) {
      at = blockStartCycles_ + accessOffsets_[std::min(accessIndex_, accessCount_ - 1)];
      ++accessIndex_;
    }
    return std::max(timeAt(at), scheduler_.now());
  }
  // An access made already (by a shortcut) for the running block.
  void skipAccess() { ++accessIndex_; }

  // ---- for a debugger that stops the CPU inside a block ----
  // True when the block of `size` bytes at `address` was the last one counted by runBlock.
  bool counted(std::uint64_t address, std::uint32_t size) const { return expectedNext_ == address + size; }
  std::uint64_t blockStartCycles() const { return blockStartCycles_; }
  // Back to the counts at an instruction of the running block, from which the CPU resumes.
  void rewind(std::uint64_t cycles, std::uint64_t instructions, std::uint64_t address) {
    cycles_ = cycles;
    instructions_ = instructions;
    expectedNext_ = address;
  }

 private:
  const Scheduler& scheduler_;
  std::uint64_t cycles_ = 0;
  std::uint64_t cycleBase_ = 0;
  Picos timeBase_ = 0;
  Picos period_;
  std::uint32_t clockHz_;
  Picos target_ = 0;
  std::uint64_t stopCycles_ = 0;
  Picos stopTime_ = kNever;  // what stopCycles_ was computed from,
  bool stopKnown_ = false;   // at the current clock

  std::uint64_t blockStartCycles_ = 0;
  // The running block's access offsets (none between slices), copied out of its
  // BlockTiming because every peripheral access looks them up.
  const std::uint16_t* accessOffsets_ = nullptr;
  unsigned accessCount_ = 0;
  unsigned accessIndex_ = 0;
  std::uint64_t expectedNext_ = 0;
  // Not next to `cycles_`: the compiler would then add to both with one 16-byte
  // load, which stalls on the 8-byte store to `cycles_` just before it (taken branch).
  std::uint64_t instructions_ = 0;
};

}  // namespace fgsim
