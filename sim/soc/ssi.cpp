/*
 * Simulates an SSI master sending and receiving frames, advanced lazily in time. Each frame passes
 * through phases whose times are computed when it starts, and step() performs the one transition
 * due at nextStep_. Register writes and status queries call catchUp() first, so earlier steps run
 * with the register values that held at their time. A written word goes through the TX FIFO to
 * sink_, and the word received with it enters the RX FIFO when the frame ends.
 */
#include "soc/ssi.h"

#include <algorithm>

#include "base/state_archive.h"
#include "soc/clocks.h"

namespace fgsim {
namespace {

// One system clock cycle, 0 without a clock.
Picos cyclePeriod(std::uint32_t systemClockHz) { return systemClockHz == 0 ? 0 : periodOfHz(systemClockHz); }

}  // namespace

// The last initializer calls the member because the parameter has been moved from, which needs
// systemClockHz_ to be declared before cyclePicos_.
Ssi::Ssi(Scheduler& scheduler, std::function<std::uint32_t()> systemClockHz)
    : scheduler_(scheduler),
      systemClockHz_(std::move(systemClockHz)),
      cyclePicos_(cyclePeriod(systemClockHz_())) {}

std::uint64_t Ssi::busyCycles() {
  catchUp();
  // Adds the busy stretch still open to the closed ones. At 80 MHz a cycle is 12,500 ps, so 1 us
  // of busy time counts as 80 cycles.
  const Picos picos = busyPicos_ + (busy() ? scheduler_.now() - busySince_ : 0);
  return busyCyclesBefore_ + (cyclePicos_ == 0 ? 0 : picos / cyclePicos_);
}

void Ssi::systemClockChanged() {
  // Must come before cyclePicos_ changes, so that time spent at the old clock is converted at the
  // old rate. The open stretch then restarts from now.
  busyCyclesBefore_ = busyCycles();
  busyPicos_ = 0;
  busySince_ = scheduler_.now();
  cyclePicos_ = cyclePeriod(systemClockHz_());
  updateBitPeriod();
}

// Gives the time up to which polling SR returns the same value if nothing else touches the block;
// 0 makes no promise, as for any other register.
Picos Ssi::steadyUntil(std::uint32_t offset) {
  if (offset != kSr) return 0;
  catchUp();
  switch (phase_) {
    case Phase::kIdle:
      return kNever;
    case Phase::kWaiting:
      return nextStep_;
    case Phase::kBits:
    case Phase::kLastBit:
      if (continuesAtBitsEnd()) return bitsEnd_;  // the next frame takes its word then
      [[fallthrough]];
    case Phase::kTail: {
      // When Fss rises the received word sets RNE or RFF, or BSY clears;
      // with neither (the LCD bus: RX full, a word waiting) nothing changes
      // before the waiting word's frame starts after the pulse.
      const bool riseChangesSr = rx_.empty() || rx_.size() == kFifoDepth - 1 || !mayStart();
      return riseChangesSr ? fssRise_ : fssRise_ + kFssPulseHalves * halfPeriod_;
    }
  }
  return 0;
}

// A half period of 0 means the clock is stopped and mayStart() refuses frames. At 80 MHz with
// CPSDVSR = 2 and SCR = 0 it is 12,500 ps, a 40 MHz bit clock.
void Ssi::updateBitPeriod() {
  const std::uint64_t cpsdvsr = cpsr_ & kCpsrCpsdvsr;
  const std::uint64_t scr = (cr0_ & kCr0Scr) >> kCr0ScrShift;
  const std::uint64_t clockHz = serialClockHz(cc_, systemClockHz_);
  // CPSDVSR must be an even 2..254; with anything less the clock does not run.
  // Multiply first: the half period in picoseconds is then exact for every
  // clock that divides 10^12 (16, 40, 80 MHz) and an even CPSDVSR.
  halfPeriod_ = (cpsdvsr < 2 || clockHz == 0) ? 0 : cpsdvsr * (1 + scr) * kPicosPerSecond / (2 * clockHz);
}

bool Ssi::mayStart() const {
  // Only master mode starts frames; the MS bit set selects slave mode.
  return (cr1_ & kCr1Sse) && !(cr1_ & kCr1Ms) && halfPeriod_ != 0 && !tx_.empty();
}

void Ssi::waitToStart(Picos at) {
  // Leaves the phase untouched when no frame can start, so callers arrive here in kIdle and stay
  // there.
  if (!mayStart()) return;
  phase_ = Phase::kWaiting;
  nextStep_ = at;
}

void Ssi::startIfIdle() {
  // The later of the two times keeps Fss high for its minimum pulse after the last frame.
  // catchUp() then takes the start step at once if it is already due.
  if (phase_ == Phase::kIdle) waitToStart(std::max(scheduler_.now(), earliestFssFall_));
  catchUp();
}

void Ssi::trace(SignalTrace* trace, const std::string& scope, const std::string& prefix) {
  trace_ = trace;
  if (!trace) return;
  clkPin_ = trace->declare(scope, prefix + "Clk", SignalTrace::Kind::kLogic);
  fssPin_ = trace->declare(scope, prefix + "Fss", SignalTrace::Kind::kLogic);
  txPin_ = trace->declare(scope, prefix + "Tx", SignalTrace::Kind::kLogic);
  rxPin_ = trace->declare(scope, prefix + "Rx", SignalTrace::Kind::kLogic);
  const Picos now = scheduler_.now();
  // kWaiting is left out because Fss falls only when the frame starts.
  const bool inFrame = phase_ == Phase::kBits || phase_ == Phase::kLastBit || phase_ == Phase::kTail;
  trace->level(clkPin_, now, cr0_ & kCr0Spo);
  trace->level(fssPin_, now, !inFrame);
  trace->level(txPin_, now, false);
  trace->level(rxPin_, now, false);
}

// Each bit lasts a period from `firstBit` on, MSB first. The clock leaves its
// idle level (SPO) in the bit's middle with SPH = 0, at its start with SPH = 1,
// and returns half a period later.
void Ssi::traceFrame(Picos firstBit) {
  const bool idle = cr0_ & kCr0Spo;
  const Picos lead = (cr0_ & kCr0Sph) ? 0 : halfPeriod_;
  // In loopback the receiver sees the transmitted word instead of the device's.
  const std::uint16_t received = (cr1_ & kCr1Lbm) ? shiftWord_ : receiveWord_;
  for (unsigned i = 0; i < shiftBits_; ++i) {
    const Picos bit = firstBit + Picos{kBitHalves} * i * halfPeriod_;
    // Picks the most significant bit first: in an 8-bit frame i = 0 shifts by 7.
    const unsigned shift = shiftBits_ - 1 - i;
    trace_->level(txPin_, bit, (shiftWord_ >> shift) & 1u);
    trace_->level(rxPin_, bit, (received >> shift) & 1u);
    trace_->level(clkPin_, bit + lead, !idle);
    trace_->level(clkPin_, bit + lead + halfPeriod_, idle);
  }
}

void Ssi::startFrame(Picos firstBit) {
  // The caller must have made sure a word is waiting. Taking it here frees its FIFO entry at the
  // start of the frame, not at its end.
  shiftWord_ = tx_.front();
  tx_.pop();
  // DSS holds the width minus one, so 7 means 8 bits.
  shiftBits_ = (cr0_ & kCr0Dss) + 1;
  if (trace_) traceFrame(firstBit);
  // With two halves per bit, 8 bits make 16 halves: the last capture falls 15 halves after
  // firstBit and the bits end at 16. Later clock writes do not move these times.
  const Picos bitHalves = Picos{kBitHalves} * shiftBits_;
  lastCapture_ = firstBit + (bitHalves - kBitHalves / 2) * halfPeriod_;
  bitsEnd_ = firstBit + bitHalves * halfPeriod_;
  fssRise_ = bitsEnd_ + kTailHalves * halfPeriod_;
  phase_ = Phase::kBits;
  nextStep_ = lastCapture_;
}

void Ssi::endFrame() {
  if (!rx_.full()) {
    rx_.push(receivedWord_);
  } else {
    // The new word is lost and the queued ones stay as they are.
    interrupts_.raw |= kIntRor;
  }
}

// Each case is the step taken at nextStep_; catchUp() calls it in time order.
void Ssi::step() {
  switch (phase_) {
    case Phase::kIdle:
      return;
    case Phase::kWaiting:
      // Checked again, since SSE or the clock may have been turned off while the frame was
      // waiting.
      if (mayStart()) {
        if (trace_) trace_->level(fssPin_, nextStep_, false);
        startFrame(nextStep_ + kFirstBitHalves * halfPeriod_);
      } else {
        phase_ = Phase::kIdle;
        nextStep_ = kNever;
      }
      return;
    case Phase::kBits: {
      // The shift is done in 32 bits, so a 16-bit frame correctly gives 0xFFFF.
      const std::uint16_t mask = static_cast<std::uint16_t>((1u << shiftBits_) - 1u);
      const std::uint16_t sent = static_cast<std::uint16_t>(shiftWord_ & mask);
      const bool loopback = cr1_ & kCr1Lbm;
      // Latched before sink_ runs, so a receiveWord_ changed from there does not affect this
      // frame.
      receivedWord_ = static_cast<std::uint16_t>((loopback ? sent : receiveWord_) & mask);
      if (sink_ && !loopback) sink_(sent, shiftBits_, lastCapture_);
      phase_ = Phase::kLastBit;
      nextStep_ = bitsEnd_;
      return;
    }
    case Phase::kLastBit:
      if (continuesAtBitsEnd()) {
        // The received word is stored before the next frame begins. That frame follows directly at
        // bitsEnd_, with no tail and no Fss pulse.
        endFrame();
        startFrame(bitsEnd_);
      } else {
        phase_ = Phase::kTail;
        nextStep_ = fssRise_;
      }
      return;
    case Phase::kTail:
      if (trace_) trace_->level(fssPin_, fssRise_, true);
      endFrame();
      // Idle is set first because waitToStart() changes the phase only if another word can go out.
      phase_ = Phase::kIdle;
      nextStep_ = kNever;
      earliestFssFall_ = fssRise_ + kFssPulseHalves * halfPeriod_;
      waitToStart(earliestFssFall_);
      // Tested after the phase has settled, so a waiting word keeps the stretch open. It closes at
      // fssRise_ rather than now, as this step may be taken late.
      if (!busy()) busyPicos_ += fssRise_ - busySince_;
      return;
  }
}

std::uint32_t Ssi::registerValue(std::uint32_t offset) const {
  switch (offset) {
    case kCr0:
      return cr0_;
    case kCr1:
      return cr1_;
    case kDr:
      // Shows the oldest received word without removing it.
      return rx_.empty() ? 0 : rx_.front();
    case kCpsr:
      return cpsr_;
    case kCc:
      return cc_;
    default: {
      std::uint32_t value = 0;
      return interrupts_.read(offset, value) ? value : store_.get(offset);
    }
  }
}

void Ssi::writeWord(std::uint32_t offset, std::uint32_t value) {
  // Steps already due must run before the registers change under them.
  catchUp();
  switch (offset) {
    case kCr0:
      cr0_ = value & (kCr0Scr | kCr0Sph | kCr0Spo | kCr0Frf | kCr0Dss);
      updateBitPeriod();
      return;
    case kCr1:
      cr1_ = value & (kCr1Eot | kCr1Ms | kCr1Sse | kCr1Lbm);
      // Setting SSE can release words queued while the port was disabled.
      startIfIdle();
      return;
    case kDr:
      // Tested before the push, while busy() still describes the port without this word.
      if (!busy()) busySince_ = scheduler_.now();
      // A write to a full FIFO is lost.
      if (!tx_.full()) tx_.push(static_cast<std::uint16_t>(value));
      startIfIdle();
      return;
    case kCpsr:
      cpsr_ = value & kCpsrCpsdvsr;
      updateBitPeriod();
      return;
    case kSr:
      return;  // read-only
    case kCc:
      cc_ = value & kCcCs;
      updateBitPeriod();
      return;
    default:
      if (!interrupts_.write(offset, value)) store_.set(offset, value);
      return;
  }
}

template <typename Archive>
void Ssi::visitState(Archive& archive) {
  archive(store_, cr0_, cr1_, cpsr_, interrupts_, cc_, receiveWord_, halfPeriod_, tx_, rx_, phase_, nextStep_,
          earliestFssFall_, shiftWord_, receivedWord_, shiftBits_, lastCapture_, bitsEnd_, fssRise_,
          busyCyclesBefore_, busyPicos_, busySince_, cyclePicos_);
  // Idle goes with no pending step, and any other phase needs a running clock, because its
  // remaining times are built from halfPeriod_.
  archive.check(phase_ <= Phase::kTail && shiftBits_ >= 4 && shiftBits_ <= 16 &&
                    (phase_ == Phase::kIdle ? nextStep_ == kNever : halfPeriod_ != 0),
                "an SSI frame out of range or on no clock");
}

template void Ssi::visitState(StateWriter&);
template void Ssi::visitState(StateReader&);

}  // namespace fgsim
