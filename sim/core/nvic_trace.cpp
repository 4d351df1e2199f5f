// The NVIC's part of the logic analyzer: the board's interrupts as pending
// and active levels, handler against thread mode, and PRIMASK.
#include "core/nvic.h"
#include "soc/adc.h"
#include "soc/timer.h"
#include "soc/uart.h"

namespace fgsim {
namespace {

struct TracedIrq {
  const char* name;
  unsigned irq;
};
constexpr TracedIrq kTracedIrqs[] = {
    {"UART0", Uart::kUart0Irq}, {"ADC0SS3", Adc::kAdc0Ss3Irq}, {"Timer1A", Timer::kTimer1AIrq}};
constexpr unsigned kHandler = 6;
constexpr unsigned kPrimask = 7;

}  // namespace

void Nvic::trace(SignalTrace* trace) {
  trace_ = trace;
  if (!trace) return;
  unsigned i = 0;
  for (const TracedIrq& t : kTracedIrqs) {
    traceChannels_[i++] = trace->declare("irq", std::string(t.name) + "Pend", SignalTrace::Kind::kLogic);
    traceChannels_[i++] = trace->declare("irq", std::string(t.name) + "Act", SignalTrace::Kind::kLogic);
  }
  traceChannels_[kHandler] = trace->declare("irq", "Handler", SignalTrace::Kind::kLogic);
  traceChannels_[kPrimask] = trace->declare("irq", "PRIMASK", SignalTrace::Kind::kLogic);
  traceState();
}

void Nvic::traceState() {
  const Picos now = trace_->now();
  unsigned i = 0;
  for (const TracedIrq& t : kTracedIrqs) {
    trace_->level(traceChannels_[i++], now, pending_[t.irq]);
    trace_->level(traceChannels_[i++], now, activeIrq_[t.irq]);
  }
  trace_->level(traceChannels_[kHandler], now, !active_.empty());
}

void Nvic::tracePrimask(bool set) { trace_->level(traceChannels_[kPrimask], trace_->now(), set); }

}  // namespace fgsim
