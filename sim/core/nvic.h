// The system control space at 0xE000E000 as far as this firmware and fgsim
// need it: the NVIC (enable, pending, active, 3-bit priorities, software
// trigger), the SCB registers (CPUID, ICSR, VTOR, AIRCR priority grouping, CCR,
// CPACR) and the FPU's FPCCR. SysTick's registers and everything else here
// are plain storage: nothing counts. Interrupt lines are level signals.
//
// Only peripheral interrupts (exception numbers 16 and up) are taken; the CPU
// glue asks which one may preempt and tells when one is entered and left.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/bus.h"
#include "base/signal_trace.h"

namespace fgsim {

constexpr unsigned kIrqCount = 139;  // IRQ 0..138 on the TM4C123GH6PM
constexpr std::uint32_t kScsBase = 0xE000E000;
constexpr std::uint32_t kScsSize = 0x1000;
constexpr unsigned kFirstIrqException = 16;
constexpr unsigned kNoPriority = 256;  // execution priority with nothing active and no mask

class Nvic : public MmioDevice, public InterruptLines {
 public:
  Nvic();

  // Called whenever something changed that can make an interrupt deliverable.
  void onChange(std::function<void()> callback) { onChange_ = std::move(callback); }

  // InterruptLines: a level-sensitive request; while asserted the IRQ becomes
  // pending, and again when its handler returns.
  void setLevel(unsigned irq, bool asserted) override;

  std::uint32_t read(std::uint32_t offset, unsigned size) override;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
  std::uint32_t peek(std::uint32_t offset) override { return readWord(offset & ~3u); }

  // Priority the CPU runs at, from the active exceptions and the PRIMASK/BASEPRI registers.
  unsigned executionPriority(bool primask, std::uint32_t basepri) const;
  // The exception number that preempts at `priority`, or 0 when none does.
  unsigned preemptingException(unsigned priority) const;
  void enter(unsigned exception);  // pending -> active
  void leave(unsigned exception);  // active cleared; re-pends while the line is asserted

  unsigned activeException() const { return active_.empty() ? 0 : active_.back(); }
  std::uint32_t vectorTable() const { return vtor_; }
  std::uint32_t fpccr() const { return fpccr_; }
  bool pending(unsigned irq) const { return pending_[irq]; }
  bool active(unsigned irq) const { return activeIrq_[irq]; }
  bool enabled(unsigned irq) const { return enabled_[irq]; }
  unsigned priority(unsigned irq) const { return priority_[irq]; }

  // The logic analyzer's pending lines of the traced interrupts
  // (core/nvic_trace.cpp; the rest of scope "irq" is core/cpu_trace.h's),
  // published at the trace's clock where they change; null: nothing, at the
  // cost of a check where the NVIC's state changes.
  void trace(SignalTrace* trace);

  // Snapshots (base/state_archive.h): the model's changing state.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  std::uint32_t readWord(std::uint32_t offset) const;
  void writeWord(std::uint32_t offset, std::uint32_t value, std::uint32_t mask);
  std::uint32_t bits(const std::array<bool, 160>& set, unsigned word) const;
  unsigned groupPriority(unsigned priority) const;
  void changed() {
    if (trace_) traceState();
    if (onChange_) onChange_();
  }
  void traceState();

  std::array<bool, 160> enabled_{};
  std::array<bool, 160> pending_{};
  std::array<bool, 160> activeIrq_{};
  std::array<bool, 160> level_{};
  std::array<std::uint8_t, 160> priority_{};  // bits 7:5 only
  std::vector<unsigned> active_;              // exception numbers, outermost first
  std::uint32_t vtor_ = 0;
  std::uint32_t priorityGroup_ = 0;
  std::uint32_t ccr_ = 0x200;  // STKALIGN
  std::uint32_t fpccr_ = 0xC0000000;
  std::map<std::uint32_t, std::uint32_t> storage_;  // everything else, by word offset
  std::function<void()> onChange_;
  SignalTrace* trace_ = nullptr;
  std::array<int, 3> traceChannels_{};  // by kTracedIrqs (core/cpu_trace.h)
};

}  // namespace fgsim
