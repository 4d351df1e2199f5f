// The CPU's time base: cycles counted at the system clock, converted to the
// scheduler's picoseconds. A clock change starts a new segment (cycle count
// and time where it happened), so earlier times stay exact. Also where in the
// running block a peripheral access happens, and the cycle the CPU stops at:
// the earlier of the run's target and the next event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/scheduler.h"
#include "core/thumb_timing.h"

namespace fgsim {

class TimeBase {
 public:
  static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};  // before the first block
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
    if (!slowNext_) fastLimit_ = stopCycles_;
  }
  std::uint64_t stopCycles() const { return stopCycles_; }
  bool stopReached() const { return cycles_ >= stopCycles_; }
  // WFI: the CPU sleeps until the stop.
  void sleepToStop() { cycles_ = std::max(cycles_, stopCycles_); }

  // ---- blocks ----
  // The block hook's common path (runPlainBlock) is closed until the next
  // block start that reopens it (fastBlocks): something must be checked there.
  void slowNextBlock() {
    slowNext_ = true;
    fastLimit_ = 0;
  }
  void fastBlocks(bool open) {
    slowNext_ = !open;
    fastLimit_ = open ? stopCycles_ : 0;
  }
  // The block hook's common path: a block that needs none of its checks but
  // the stop starts at `address`; it runs (true) unless the stop is reached
  // or the path is closed, and then nothing has changed (false).
  bool runPlainBlock(std::uint64_t address, const BlockTiming& block) {
    const std::uint64_t start = cycles_ + (address != expectedNext_ ? 1 : 0);
    if (start >= fastLimit_) return false;
    cycles_ = start;
    runBlock(address, block);
    return true;
  }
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
    blockAddress_ = address;
    blockStartCycles_ = cycles_;
    running_ = &block;
    accessIndex_ = 0;
    cycles_ += block.cycles;
    instructions_ += block.instructions;
    expectedNext_ = address + block.size;
    blockEnd_ = expectedNext_;
  }
  // Between slices: accesses happen at the current cycle.
  void leaveBlock() { running_ = nullptr; }
  void add(std::uint64_t cycles, std::uint64_t instructions) {
    cycles_ += cycles;
    instructions_ += instructions;
  }
  // When the running block's next access happens (never before the scheduler's now).
  Picos accessTime() {
    std::uint64_t at = cycles_;
    if (running_ != nullptr && !running_->accessOffsets.empty()) {
      const std::vector<std::uint16_t>& offsets = running_->accessOffsets;
      at = blockStartCycles_ + offsets[std::min<std::size_t>(accessIndex_, offsets.size() - 1)];
      ++accessIndex_;
    }
    return std::max(timeAt(at), scheduler_.now());
  }
  // An access made already (by a shortcut) for the running block.
  void skipAccess() { ++accessIndex_; }
  // The block run last: where it starts and the cycle it started at (which
  // tells one run of it from any other: every block takes a cycle at least).
  std::uint64_t blockAddress() const { return blockAddress_; }
  std::uint64_t blockStartCycles() const { return blockStartCycles_; }

  // ---- for a debugger that stops the CPU inside a block ----
  // True when the block of `size` bytes at `address` was the last one counted by runBlock.
  bool counted(std::uint64_t address, std::uint32_t size) const { return expectedNext_ == address + size; }
  // Back to the counts at an instruction of the running block, from which the CPU resumes.
  void rewind(std::uint64_t cycles, std::uint64_t instructions, std::uint64_t address) {
    // Inside: after the block's first instruction, or at it when the block is itself the rest of one.
    const bool atStart = address == blockAddress_ && cycles == blockStartCycles_;
    inside_ = blockStartCycles_ != kNoBlock &&
              ((address > blockAddress_ && address < blockEnd_ && cycles > blockStartCycles_) ||
               (atStart && restOfBlock_));
    cycles_ = cycles;
    instructions_ = instructions;
    expectedNext_ = address;
    ++rewinds_;
  }
  // How many times counts were taken back, in this process (no part of the board's state).
  std::uint64_t rewinds() const { return rewinds_; }
  // The CPU resumes inside the block counted last, whose start was checked
  // already: the run goes on as if it had not stopped, nothing is checked
  // (no interrupt taken, no stop) before the next block starts.
  bool resumesInside() const { return inside_; }
  // At the first block start after resuming: the rest of the block starts.
  bool leaveInside() {
    restOfBlock_ = std::exchange(inside_, false);
    return restOfBlock_;
  }

  // Snapshots (base/state_archive.h), between slices only (no block running).
  template <typename Archive>
  void visitState(Archive& archive) {
    archive.check(running_ == nullptr, "the time base inside a block");
    archive(cycles_, cycleBase_, timeBase_, period_, clockHz_, target_, stopCycles_, fastLimit_, slowNext_,
            stopTime_, stopKnown_, blockAddress_, blockStartCycles_, accessIndex_, expectedNext_,
            instructions_, blockEnd_, inside_, restOfBlock_);
    archive.check(clockHz_ != 0 && period_ == periodOfHz(clockHz_), "a clock that does not match its period");
    archive.check(cycles_ >= cycleBase_ && (cycles_ - cycleBase_) < (kNever - timeBase_) / period_,
                  "cycle counts outside the clock's segment");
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
  std::uint64_t fastLimit_ = 0;  // stopCycles_, or 0 while the common path is closed
  bool slowNext_ = false;
  Picos stopTime_ = kNever;  // what stopCycles_ was computed from,
  bool stopKnown_ = false;   // at the current clock

  std::uint64_t blockAddress_ = kNoBlock;
  std::uint64_t blockStartCycles_ = kNoBlock;
  // The running block (none between slices), whose access offsets place its accesses.
  const BlockTiming* running_ = nullptr;
  unsigned accessIndex_ = 0;
  std::uint64_t expectedNext_ = 0;
  std::uint64_t rewinds_ = 0;
  std::uint64_t blockEnd_ = 0;  // where the block counted last ends, whatever rewind did since
  bool inside_ = false;         // the CPU resumes inside that block (rewind)
  bool restOfBlock_ = false;    // the block counted last started so (full block path only)
  // Not next to `cycles_`: the compiler would then add to both with one 16-byte
  // load, which stalls on the 8-byte store to `cycles_` just before it (taken branch).
  std::uint64_t instructions_ = 0;
};

}  // namespace fgsim
