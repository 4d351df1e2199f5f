// The NVIC's part of the logic analyzer: the traced interrupts' pending
// levels, where they change (a line asserted, a handler entered, a write to
// the set and clear registers).
#include "core/cpu_trace.h"
#include "core/nvic.h"

namespace fgsim {

void Nvic::trace(SignalTrace* trace) {
  static_assert(std::tuple_size_v<decltype(traceChannels_)> == std::size(kTracedIrqs));
  trace_ = trace;
  if (!trace) return;
  for (std::size_t i = 0; i < std::size(kTracedIrqs); ++i)
    traceChannels_[i] =
        trace->declare(kIrqScope, std::string(kTracedIrqs[i].name) + "Pend", SignalTrace::Kind::kLogic);
  traceState();
}

void Nvic::traceState() {
  const Picos now = trace_->now();
  for (std::size_t i = 0; i < std::size(kTracedIrqs); ++i)
    trace_->level(traceChannels_[i], now, pending_[kTracedIrqs[i].irq]);
}

}  // namespace fgsim
