// Exception entry and return on the M profile, done by fgsim because Unicorn
// does not take interrupts: the eight-word frame (aligned to 8 bytes, xPSR
// bit 9 telling so), EXC_RETURN in LR, the vector from the table VTOR names,
// tail-chaining, and the cycles each costs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/nvic.h"
#include "core/time_base.h"
#include "core/unicorn_cpu.h"

namespace fgsim {

// The deepest the stack went below its top, exception frames included.
class StackDepth {
 public:
  explicit StackDepth(std::uint32_t top) : top_(top), lowest_(top) {}
  void note(std::uint32_t sp) { lowest_ = std::min(lowest_, sp); }
  std::uint32_t peak() const { return top_ - std::min(lowest_, top_); }
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(top_, lowest_);
  }

 private:
  std::uint32_t top_;
  std::uint32_t lowest_;
};

class Exceptions {
 public:
  // Cycles of stacking and of unstacking, charged when a handler is entered or left.
  static constexpr unsigned kEntryCycles = 12;
  static constexpr unsigned kReturnCycles = 10;
  using Fault = std::function<void(const std::string& what, std::uint32_t pc)>;
  Exceptions(UnicornCpu& cpu, Nvic& nvic, TimeBase& time, StackDepth& stack, Fault fault)
      : cpu_(cpu), nvic_(nvic), time_(time), stack_(stack), fault_(std::move(fault)) {}

  // The exception that preempts what runs now, or 0.
  unsigned due() const {
    return nvic_.preemptingException(
        nvic_.executionPriority(cpu_.reg(Reg::primask) & 1, cpu_.reg(Reg::basepri)));
  }
  // Stacks the frame (PC = `returnAddress`) and branches to the handler of `exception`.
  void enter(unsigned exception, std::uint32_t returnAddress);
  // The CPU branched to an EXC_RETURN value: unstacks, or tail-chains into the next due one.
  void returnFromException();

  // Handler entries so far, in total and by exception number.
  std::uint64_t taken() const { return taken_; }
  const std::array<std::uint64_t, kFirstIrqException + kIrqCount>& entries() const { return entries_; }
  // The handler's address of `exception` in the current vector table; nullopt
  // where the entry is outside flash and SRAM (a debugger can set VTOR
  // anywhere): the chip's vector fetch faults there.
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(entries_, taken_);
  }
  std::optional<std::uint32_t> vector(unsigned exception) const {
    const std::uint64_t entry = std::uint64_t{nvic_.vectorTable()} + 4 * exception;
    const bool inMemory = entry + 4 <= kFlashBase + kFlashSize ||
                          (entry >= kSramBase && entry + 4 <= std::uint64_t{kSramBase} + kSramSize);
    std::uint32_t handler = 0;
    if (!inMemory || !cpu_.readMemory(static_cast<std::uint32_t>(entry), &handler, 4)) return std::nullopt;
    return handler & ~1u;
  }

 private:
  void refreshFlags() { cpu_.setReg(Reg::apsrNzcv, cpu_.reg(Reg::apsrNzcv)); }

  UnicornCpu& cpu_;
  Nvic& nvic_;
  TimeBase& time_;
  StackDepth& stack_;
  Fault fault_;
  std::array<std::uint64_t, kFirstIrqException + kIrqCount> entries_{};
  std::uint64_t taken_ = 0;
};

}  // namespace fgsim
