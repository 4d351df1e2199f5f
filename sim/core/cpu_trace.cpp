/*
 * Publishes interrupt, handler, PRIMASK and fault state as levels on the signal trace. The
 * constructor declares the channels, start() gives them their first levels, and the observer
 * callbacks sample again as the run goes on. A block that changes the mask puts the address after
 * it into the set watchesBlock() reads.
 */
#include "core/cpu_trace.h"

#include <string>

namespace fgsim {

CpuTrace::CpuTrace(Execution& execution, const Nvic& nvic, SignalTrace& trace)
    : execution_(execution), nvic_(nvic), trace_(trace) {
  for (std::size_t i = 0; i < std::size(kTracedIrqs); ++i)
    active_[i] =
        trace.declare(kIrqScope, std::string(kTracedIrqs[i].name) + "Act", SignalTrace::Kind::kLogic);
  handler_ = trace.declare(kIrqScope, "Handler", SignalTrace::Kind::kLogic);
  primask_ = trace.declare(kIrqScope, "PRIMASK", SignalTrace::Kind::kLogic);
  fault_ = trace.declare(kIrqScope, "Fault", SignalTrace::Kind::kLogic);
}

void CpuTrace::start() {
  sampleExceptions();
  trace_.level(fault_, trace_.now(), execution_.faultReport().faulted());
}

void CpuTrace::faulted() { trace_.level(fault_, trace_.now(), true); }

void CpuTrace::blockStarts(std::uint64_t address, std::uint32_t size) {
  // Read before this block runs, so the level shows what the code before it left in PRIMASK.
  samplePrimask();
  // The first run of a CPS or MSR block: the one after it is watched from now
  // on, also where it was timed before.
  if (execution_.blocks().known(address, size).timing.changesMask && afterMask_.insert(address + size).second)
    execution_.blocks().reclassify();
}

void CpuTrace::samplePrimask() {
  const int set = execution_.cpu().reg(Reg::primask) & 1;
  // The initial -1 equals neither 0 nor 1, so the first sample is published even with PRIMASK
  // clear.
  if (set == primaskNow_) return;
  primaskNow_ = set;
  trace_.level(primask_, trace_.now(), set != 0);
}

void CpuTrace::sampleExceptions() {
  const Picos now = trace_.now();
  for (std::size_t i = 0; i < std::size(kTracedIrqs); ++i)
    trace_.level(active_[i], now, nvic_.active(kTracedIrqs[i].irq));
  trace_.level(handler_, now, nvic_.activeException() != 0);
  samplePrimask();
}

}  // namespace fgsim
