#include "soc/ssi.h"

#include "soc/clocks.h"

namespace fgsim {

void Ssi::updateBitPeriod() {
  const std::uint64_t cpsdvsr = cpsr_ & 0xFFu;
  const std::uint64_t scr = (cr0_ >> 8) & 0xFFu;
  const std::uint64_t clockHz = serialClockHz(cc_, systemClockHz_);
  // CPSDVSR must be an even 2..254; with anything less the clock does not run.
  // Multiply first: the period in picoseconds is then exact for every clock
  // that divides 10^12 (16, 40, 80 MHz).
  bitPeriod_ = (cpsdvsr < 2 || clockHz == 0) ? 0 : cpsdvsr * (1 + scr) * kPicosPerSecond / clockHz;
}

void Ssi::startNextFrame(Picos at) {
  if (shifting_ || tx_.empty() || !enabledMaster() || bitPeriod_ == 0) return;
  shiftWord_ = tx_.front();
  tx_.pop();
  shiftBits_ = frameBits();
  shifting_ = true;
  frameEnd_ = at + bitPeriod_ * shiftBits_;
}

void Ssi::finishFrame() {
  shifting_ = false;
  const Picos end = frameEnd_;
  const std::uint16_t mask = static_cast<std::uint16_t>((1u << shiftBits_) - 1u);
  const std::uint16_t sent = static_cast<std::uint16_t>(shiftWord_ & mask);
  const bool loopback = cr1_ & 0x1u;
  if (!rx_.full()) {
    rx_.push(static_cast<std::uint16_t>((loopback ? sent : receiveWord_) & mask));
  } else {
    interrupts_.raw |= kRisRor;
  }
  if (sink_ && !loopback) sink_(sent, shiftBits_, end);
  startNextFrame(end);
}

std::uint32_t Ssi::registerValue(std::uint32_t offset) const {
  switch (offset) {
    case kCr0:
      return cr0_;
    case kCr1:
      return cr1_;
    case kDr:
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
  catchUp();
  switch (offset) {
    case kCr0:
      cr0_ = value & 0xFFFFu;
      updateBitPeriod();
      return;
    case kCr1:
      cr1_ = value & 0x17u;
      startNextFrame(scheduler_.now());
      return;
    case kDr:
      // A write to a full FIFO is lost.
      if (!tx_.full()) tx_.push(static_cast<std::uint16_t>(value));
      startNextFrame(scheduler_.now());
      return;
    case kCpsr:
      cpsr_ = value & 0xFFu;
      updateBitPeriod();
      return;
    case kSr:
      return;  // read-only
    case kCc:
      cc_ = value & 0xFu;
      updateBitPeriod();
      return;
    default:
      if (!interrupts_.write(offset, value)) store_.set(offset, value);
      return;
  }
}

}  // namespace fgsim
