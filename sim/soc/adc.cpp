/*
 * Models conversions of sample sequencer 3 as state that is brought up to date on demand. A
 * processor or timer trigger reaches start(), which samples the input at once and fixes the end
 * time; finish() later moves that sample into the one-entry FIFO. Both the scheduled event and the
 * register accesses go through sync(), so firmware polling a register sees a due conversion
 * completed even before its event has fired. Changes to the raw or mask bits reach the interrupt
 * line through updateIrq().
 */
#include "soc/adc.h"

#include <cmath>

#include "base/state_archive.h"

namespace fgsim {
namespace {
// EMUX: four 4-bit trigger selects, EM3 (bits 15:12) for sample sequencer 3.
//   15:12 EM3 | 11:8 EM2 | 7:4 EM1 | 3:0 EM0
constexpr unsigned kEmuxEm3Shift = 12;
constexpr std::uint32_t kEmuxEm3 = 0xFu << kEmuxEm3Shift;
constexpr std::uint32_t kEmuxImplemented = 0xFFFFu;
constexpr std::uint32_t kTriggerProcessor = 0x0;
constexpr std::uint32_t kTriggerTimer = 0x5;
constexpr std::uint32_t kSsctlIe0 = 1u << 2;
}  // namespace

std::uint16_t adcCode(double volts) {
  if (!(volts > 0)) return 0;  // also NaN
  // Half scale, 1.65 V, gives 2047.5 and rounds to 2048. The limit is tested on the double,
  // because casting a value beyond 16 bits would be undefined.
  const double code = std::round(volts / Adc::kReferenceVolts * 4095.0);
  return code >= 4095.0 ? 4095 : static_cast<std::uint16_t>(code);
}

Adc::Adc(Scheduler& scheduler, InterruptLines& irqs, unsigned irq, std::function<double(unsigned)> input)
    : scheduler_(scheduler), irq_(irqs, irq), input_(std::move(input)) {}

Picos Adc::conversionTime() const {
  // PC.SR: 1 = 125, 3 = 250, 5 = 500, 7 = 1000 ksps; one sample per period.
  Picos sample = fromMicros(1);
  switch (pc_ & 0xFu) {
    case 1:
      sample = fromMicros(8);
      break;
    case 3:
      sample = fromMicros(4);
      break;
    case 5:
      sample = fromMicros(2);
      break;
    default:
      break;
  }
  // Averaging doubles the time per step, and 7 counts as 6. With PC = 3 and SAC = 2 a conversion
  // takes 4 us << 2 = 16 us.
  const unsigned avg = sac_ & 7u;
  return sample << (avg > 6 ? 6 : avg);
}

void Adc::updateIrq() { irq_.update((interrupts_.masked() & kSs3) != 0); }

// The sample-and-hold takes the input when the conversion starts; averaging
// samples that input repeatedly, so a steady input gives its own code.
std::uint32_t Adc::ss3Trigger() const { return (emux_ & kEmuxEm3) >> kEmuxEm3Shift; }

// A trigger while a conversion runs is not queued.
void Adc::start(Picos at) {
  if (!(actss_ & kSs3) || converting_) return;
  converting_ = true;
  sample_ = adcCode(input_(ssmux3_ & 0xFu));
  // Fixed here, so later writes to SAC or PC do not move the end of a running conversion.
  conversionEnd_ = at + conversionTime();
  if (trace_) trace_->event(startEvent_, at);
  // A register access may have finished the previous conversion through sync() while its event was
  // still pending.
  scheduler_.cancel(event_);
  event_ = scheduler_.at(conversionEnd_, [this] { sync(); });
}

void Adc::timerTrigger(Picos at) {
  // Completes a due conversion first; otherwise converting_ would still be set and start() would
  // ignore this trigger.
  sync();
  if (ss3Trigger() == kTriggerTimer) start(at);
  updateIrq();
}

void Adc::sync() {
  if (converting_ && conversionEnd_ <= scheduler_.now()) finish();
  updateIrq();
}

void Adc::finish() {
  if (trace_) trace_->event(endEvent_, conversionEnd_);
  converting_ = false;
  conversionEnd_ = kNever;
  if (fifoFull_) {
    ostat_ |= kSs3;  // overflow: the new result is dropped
  } else {
    fifo_ = sample_;
    fifoFull_ = true;
  }
  // Raised even when the result was dropped, as long as IE0 is set.
  if (ssctl3_ & kSsctlIe0) interrupts_.raw |= kSs3;
}

// May complete a due conversion, but neither empties the FIFO nor records an underflow; readWord()
// adds those effects.
std::uint32_t Adc::peekWord(std::uint32_t offset) {
  sync();
  switch (offset) {
    case kActss:
      return actss_ | (converting_ ? kActssBusy : 0);
    case kOstat:
      return ostat_;
    case kEmux:
      return emux_;
    case kUstat:
      return ustat_;
    case kSspri:
      return sspri_;
    case kSac:
      return sac_;
    case kSsmux3:
      return ssmux3_;
    case kSsctl3:
      return ssctl3_;
    case kSsfifo3:
      return fifoFull_ ? fifo_ : 0;
    case kSsfstat3:
      return fifoFull_ ? kFstatFull : kFstatEmpty;
    case kPc:
      return pc_;
    default: {
      std::uint32_t value = 0;
      return interrupts_.read(offset, value) ? value : store_.get(offset);
    }
  }
}

std::uint32_t Adc::readWord(std::uint32_t offset) {
  const std::uint32_t value = peekWord(offset);
  if (offset == kSsfifo3) {
    if (fifoFull_) {
      fifoFull_ = false;
    } else {
      ustat_ |= kSs3;  // underflow
    }
  }
  return value;
}

void Adc::writeWord(std::uint32_t offset, std::uint32_t value) {
  sync();
  switch (offset) {
    case kActss:
      // Clearing the enable bit only blocks new starts; a conversion under way still finishes.
      actss_ = value & 0xFu;
      break;
    case kOstat:
      // Each 1 written clears that bit.
      ostat_ &= ~value;
      break;
    case kEmux:
      emux_ = value & kEmuxImplemented;
      break;
    case kUstat:
      ustat_ &= ~value;
      break;
    case kSspri:
      sspri_ = value & 0x3333u;
      break;
    case kPssi:
      if ((value & kSs3) && ss3Trigger() == kTriggerProcessor) start(scheduler_.now());
      break;
    case kSac:
      sac_ = value & 7u;
      break;
    case kSsmux3:
      ssmux3_ = value & 0xFu;
      break;
    case kSsctl3:
      ssctl3_ = value & 0xFu;
      break;
    case kPc:
      pc_ = value & 0xFu;
      break;
    case kSsfifo3:
    case kSsfstat3:
      break;  // read-only
    default:
      if (!interrupts_.write(offset, value)) store_.set(offset, value);
      break;
  }
  // Writes to the mask or clear register can change the level, as can a conversion just started or
  // finished.
  updateIrq();
}

template <typename Archive>
void Adc::visitState(Archive& archive) {
  archive(store_, actss_, interrupts_, ostat_, emux_, ustat_, sspri_, sac_, ssmux3_, ssctl3_, pc_, fifoFull_,
          fifo_, converting_, sample_, conversionEnd_, irq_);
  archive.event(scheduler_, event_, [this] { sync(); });
  archive.check(!converting_ || conversionEnd_ >= scheduler_.now(), "a conversion that ended before now");
}

template void Adc::visitState(StateWriter&);
template void Adc::visitState(StateReader&);

}  // namespace fgsim
