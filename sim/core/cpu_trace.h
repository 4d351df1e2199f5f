// The CPU's part of the logic analyzer, scope "irq": each traced interrupt's
// active state, handler against thread mode, PRIMASK and the run's fault, as
// an observer of the run (core/execution_observer.h) that exists only while a
// trace records. The interrupts' pending state is the NVIC's own publication
// (core/nvic_trace.cpp), from the same table.
//
// PRIMASK changes only by CPS and MSR, each of which ends its block, so it is
// sampled where the block after one starts (at the CPU time that block starts
// at), and at every slice start and exception entry and return (a debugger's
// write, a handler taken right after the change).
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <unordered_set>

#include "base/signal_trace.h"
#include "core/execution.h"
#include "core/execution_observer.h"
#include "core/nvic.h"
#include "soc/adc.h"
#include "soc/timer.h"
#include "soc/uart.h"

namespace fgsim {

struct TracedIrq {
  const char* name;  // the channels are <name>Pend and <name>Act
  unsigned irq;
};
inline constexpr TracedIrq kTracedIrqs[] = {
    {"UART0", Uart::kUart0Irq}, {"ADC0SS3", Adc::kAdc0Ss3Irq}, {"Timer1A", Timer::kTimer1AIrq}};
inline constexpr const char* kIrqScope = "irq";

class CpuTrace final : public ExecutionObserver {
 public:
  // Declares its channels on `trace` (before trace.start()); publishes the
  // state as it is once registered (start()).
  CpuTrace(Execution& execution, const Nvic& nvic, SignalTrace& trace);

  unsigned events() const override { return kBlockStarts | kSlices | kExceptions; }
  bool watchesBlock(std::uint64_t address, const KnownBlock& known) const override {
    return known.timing.changesMask || afterMask_.count(address) != 0;
  }
  void blockStarts(std::uint64_t address, std::uint32_t size) override;
  void sliceStarts() override { samplePrimask(); }
  void exceptionEntered(unsigned) override { sampleExceptions(); }
  void exceptionReturned() override { sampleExceptions(); }

  // The state as it is now, every line (after the trace's header).
  void start();
  // The run stopped at a fault.
  void faulted();

 private:
  void samplePrimask();
  void sampleExceptions();

  Execution& execution_;
  const Nvic& nvic_;
  SignalTrace& trace_;
  std::array<SignalTrace::Channel, std::size(kTracedIrqs)> active_{};
  SignalTrace::Channel handler_;
  SignalTrace::Channel primask_;
  SignalTrace::Channel fault_;
  int primaskNow_ = -1;  // as last published; -1: not yet
  // Where a block after a CPS or MSR starts (the next address: they end their block).
  std::unordered_set<std::uint64_t> afterMask_;
};

}  // namespace fgsim
