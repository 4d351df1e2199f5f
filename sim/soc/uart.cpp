/*
 * Simulates a serial port character by character, with times worked out in advance instead of an
 * event per bit. Three things can fall due: the end of the character in the shifter, the arrival
 * of one queued on the line, and the receive timeout. nextDue() finds the earliest, sync() handles
 * those up to now() in order, and reschedule() keeps one scheduler event at the next. Register
 * accesses call sync() first, so flags and FIFOs are current before they are read or changed.
 */
#include "soc/uart.h"

#include <algorithm>

#include "base/state_archive.h"
#include "soc/clocks.h"

namespace fgsim {
namespace {

// Receive timeout: the line idle this many bit periods with data waiting.
constexpr unsigned kTimeoutBits = 32;
// IFLS level codes 0..4 as FIFO entries: 1/8, 1/4, 1/2, 3/4, 7/8 of 16.
constexpr std::size_t kLevels[] = {2, 4, 8, 12, 14};

}  // namespace

Uart::Uart(Scheduler& scheduler, InterruptLines& irqs, unsigned irq,
           std::function<std::uint32_t()> systemClockHz)
    : scheduler_(scheduler), irq_(irqs, irq), systemClockHz_(std::move(systemClockHz)) {}

// Returns 0 while no rate is defined; callers must test for it, as transmission and reception do.
Picos Uart::bitPeriod() const {
  const std::uint64_t clockHz = serialClockHz(cc_, systemClockHz_);
  if (divisor64_ == 0 || clockHz == 0) return 0;
  // bit = 16 (or 8 with HSE) x (divisor64 / 64) / clock.
  const std::uint64_t perBit = (ctl_ & kCtlHse) ? 8 : 4;
  // Example: IBRD = 8 and FBRD = 44 make 556 / 64; at 16 MHz without HSE a bit lasts 556e12 / (4 x
  // 16e6) = 8,687,500 ps. The largest divisor, 4,194,303, times 1e12 still fits in 64 bits.
  return std::uint64_t{divisor64_} * kPicosPerSecond / (perBit * clockHz);
}

// Start bit included: WLEN = 3 without parity and with one stop bit gives 1 + 8 + 0 + 1 = 10.
unsigned Uart::frameBits() const {
  const unsigned dataBits = 5 + ((lcrh_ & kLcrhWlen) >> kLcrhWlenShift);
  const unsigned parity = (lcrh_ & kLcrhPen) ? 1 : 0;
  const unsigned stop = (lcrh_ & kLcrhStp2) ? 2 : 1;
  return 1 + dataBits + parity + stop;
}

// Publishes the whole character when it starts, with edge times that lie ahead. Data bits go out
// lowest first.
void Uart::traceCharacter(SignalTrace& trace, SignalTrace::Channel pin, std::uint8_t value, Picos start,
                          Picos bit) const {
  const unsigned dataBits = 5 + ((lcrh_ & kLcrhWlen) >> kLcrhWlenShift);
  Picos t = start;
  trace.level(pin, t, false);
  unsigned ones = 0;
  for (unsigned i = 0; i < dataBits; ++i) {
    const bool one = (value >> i) & 1u;
    ones += one;
    trace.level(pin, t += bit, one);
  }
  if (lcrh_ & kLcrhPen) {
    // Even parity (EPS) makes the ones even, odd parity odd; stick parity (SPS) sends NOT EPS.
    const bool even = lcrh_ & kLcrhEps;
    // With three ones, even parity sends 1 to make four, and odd parity sends 0 to keep three.
    const bool parity = (lcrh_ & kLcrhSps) ? !even : ((ones & 1u) != 0) == even;
    trace.level(pin, t += bit, parity);
  }
  // One edge serves one or two stop bits, as the line then simply stays high.
  trace.level(pin, t + bit, true);
}

// Without FIFOs the holding register interrupts when it empties (TX) or fills (RX).
std::size_t Uart::txTrigger() const {
  // Codes 5 to 7 are held to the last level, 14, to keep the index inside the table.
  return fifos() ? kLevels[std::min<std::uint32_t>(ifls_ & kIflsTx, 4)] : 0;
}
std::size_t Uart::rxTrigger() const {
  return fifos() ? kLevels[std::min<std::uint32_t>((ifls_ & kIflsRx) >> kIflsRxShift, 4)] : 1;
}

// TXFE and BUSY can be set together: the FIFO is empty while its last character is still shifting.
std::uint32_t Uart::flags() const {
  std::uint32_t fr = 0;
  if (shifting_ || !tx_.empty()) fr |= kFrBusy;
  if (rx_.empty()) fr |= kFrRxfe;
  if (tx_.size() >= depth()) fr |= kFrTxff;
  if (rx_.size() >= depth()) fr |= kFrRxff;
  if (tx_.empty()) fr |= kFrTxfe;
  return fr;
}

void Uart::updateIrq() { irq_.update(interrupts_.masked() != 0); }

// kNever when nothing is pending. Only the front of line_ is looked at, so characters must be
// queued in order of arrival.
Picos Uart::nextDue() const {
  Picos due = timeoutDue_;
  if (shifting_) due = std::min(due, shiftEnd_);
  if (!line_.empty()) due = std::min(due, line_.front().at);
  return due;
}

// Processes, in time order, everything on the line and in the shifter that
// happened up to now(); registers read mid-instruction see exact flags even
// when the model's event has not fired yet.
void Uart::sync() {
  // Looked up afresh each round, because a step can create the next: a finished character starts
  // another, and an arrival moves the timeout.
  for (Picos due = nextDue(); due <= scheduler_.now(); due = nextDue()) {
    if (shifting_ && shiftEnd_ == due) {
      finishTransmit();
    } else if (!line_.empty() && line_.front().at == due) {
      // Copied, since the entry is gone after pop_front().
      const Incoming in = line_.front();
      line_.pop_front();
      arrive(in.value, in.at);
    } else {
      // Cleared first, or nextDue() would return this same time for ever. No flag is raised if the
      // data was read before the timeout ran out. An arrival at the same instant is taken first
      // and postpones the timeout.
      timeoutDue_ = kNever;
      if (!rx_.empty()) interrupts_.raw |= kIntRt;
    }
  }
  updateIrq();
  reschedule();
}

void Uart::reschedule() {
  const Picos due = nextDue();
  // The event already stands at the right time, which spares a cancel and a new booking on most
  // polls.
  if (due == eventDue_) return;
  scheduler_.cancel(event_);
  eventDue_ = due;
  if (due != kNever) {
    event_ = scheduler_.at(due, [this] { eventFires(); });
  }
}

void Uart::eventFires() {
  // This event is spent, so reschedule() must not take it for one still pending.
  eventDue_ = kNever;
  sync();
}

// `at` is now() after a register write, but the previous character's end when one follows another,
// so that no gap appears between them.
void Uart::startTransmit(Picos at) {
  if (shifting_ || tx_.empty() || !enabled(kCtlTxe)) return;
  const Picos bit = bitPeriod();
  if (bit == 0) return;
  const std::size_t before = tx_.size();
  shiftValue_ = tx_.front();
  tx_.pop_front();
  shifting_ = true;
  // Fixed here: a later change of rate or format does not alter the character under way.
  shiftEnd_ = at + bit * frameBits();
  shiftStart_ = at;
  if (trace_) traceCharacter(*trace_, txPin_, shiftValue_, at, bit);
  // Without EOT the interrupt comes from falling to the trigger level, not from being below it: at
  // level 8, going from 9 to 8 raises it, from 8 to 7 does not.
  if (!(ctl_ & kCtlEot) && before > txTrigger() && tx_.size() <= txTrigger()) interrupts_.raw |= kIntTx;
}

void Uart::finishTransmit() {
  // Must come before startTransmit(), which does nothing while a character is shifting.
  shifting_ = false;
  if (sink_) sink_(shiftValue_, shiftStart_, shiftEnd_);
  // With EOT the interrupt waits until the last character's stop bits are out.
  if ((ctl_ & kCtlEot) && tx_.empty()) interrupts_.raw |= kIntTx;
  startTransmit(shiftEnd_);
}

void Uart::arrive(std::uint8_t value, Picos at) {
  if (!enabled(kCtlRxe) || bitPeriod() == 0 || (receiveConnected_ && !receiveConnected_())) return;
  if (rx_.size() >= depth()) {
    // The stored characters stay; this one is lost.
    rsr_ |= kRsrOe;
    interrupts_.raw |= kIntOe;
    overrunPending_ = true;
  } else {
    // An overrun is marked on the next character stored, not on those already in the FIFO.
    rx_.push_back(static_cast<std::uint16_t>(value | (overrunPending_ ? kDrOe : 0)));
    overrunPending_ = false;
    // Equality raises the flag once on the way up; if software clears it, further characters above
    // the level do not raise it again until reads have drained the FIFO below.
    if (rx_.size() == rxTrigger()) interrupts_.raw |= kIntRx;
  }
  // Every character, even a lost one, restarts the timeout; at 8,687,500 ps a bit it is 278
  // microseconds.
  timeoutDue_ = at + kTimeoutBits * bitPeriod();
}

// stopEnd may lie ahead of now(); the character waits in line_ until then and is judged by the
// receiver settings of that moment.
void Uart::lineReceive(std::uint8_t value, Picos stopEnd) {
  sync();
  line_.push_back(Incoming{value, stopEnd});
  reschedule();
}

std::uint32_t Uart::peekWord(std::uint32_t offset) {
  sync();
  switch (offset) {
    case kDr:
      return rx_.empty() ? 0 : rx_.front();
    case kRsr:
      return rsr_;
    case kFr:
      return flags();
    case kIbrd:
      return ibrd_;
    case kFbrd:
      return fbrd_;
    case kLcrh:
      return lcrh_;
    case kCtl:
      return ctl_;
    case kIfls:
      return ifls_;
    case kCc:
      return cc_;
    default: {
      std::uint32_t value = 0;
      return interrupts_.read(offset, value) ? value : store_.get(offset);
    }
  }
}

// The value comes from peekWord(), which leaves the FIFO alone; only this path removes the
// character and lets the receive flags drop.
std::uint32_t Uart::readWord(std::uint32_t offset) {
  const std::uint32_t value = peekWord(offset);
  if (offset == kDr && !rx_.empty()) {
    rx_.pop_front();
    if (rx_.size() < rxTrigger()) interrupts_.raw &= ~kIntRx;
    if (rx_.empty()) interrupts_.raw &= ~kIntRt;
    updateIrq();
  }
  return value;
}

void Uart::writeWord(std::uint32_t offset, std::uint32_t value) {
  sync();
  switch (offset) {
    case kDr:
      // A write to a full FIFO / holding register is lost.
      if (tx_.size() < depth()) tx_.push_back(static_cast<std::uint8_t>(value));
      // Cleared before startTransmit(), which may raise it again at once: without FIFOs the first
      // character goes straight to the shifter and empties the holding register.
      if (tx_.size() > txTrigger()) interrupts_.raw &= ~kIntTx;
      startTransmit(scheduler_.now());
      break;
    case kRsr:
      rsr_ = 0;
      break;
    case kIbrd:
      ibrd_ = value & 0xFFFFu;
      break;
    case kFbrd:
      fbrd_ = value & 0x3Fu;
      break;
    case kLcrh:
      lcrh_ = value & 0xFFu;
      // IBRD and FBRD take effect only here, so software must write LCRH after them.
      divisor64_ = ibrd_ * 64 + fbrd_;
      break;
    case kCtl:
      ctl_ = value & 0xFFFFu;
      // Characters written while the transmitter was off start going out once it is enabled.
      startTransmit(scheduler_.now());
      break;
    case kIfls:
      ifls_ = value & 0x3Fu;
      break;
    case kFr:
      break;  // read-only
    case kCc:
      cc_ = value & 0xFu;
      break;
    default:
      if (!interrupts_.write(offset, value)) store_.set(offset, value);
      break;
  }
  updateIrq();
  // The write may have started a character, which sync() above could not yet account for.
  reschedule();
}

template <typename Archive>
void Uart::visitState(Archive& archive) {
  archive(store_, ibrd_, fbrd_, divisor64_, lcrh_, ctl_, ifls_, interrupts_, rsr_, cc_, irq_);
  // eventDue_ is saved along with the event, so that reschedule() compares against the right time
  // after a restore.
  archive(tx_, shifting_, shiftValue_, shiftEnd_, shiftStart_, rx_, overrunPending_, timeoutDue_, eventDue_);
  archive.items(line_, [](Archive& a, Incoming& c) { a(c.value, c.at); });
  archive.check(tx_.size() <= kFifoDepth && rx_.size() <= kFifoDepth, "a UART FIFO beyond its depth");
  archive.event(scheduler_, event_, [this] { eventFires(); });
}

template void Uart::visitState(StateWriter&);
template void Uart::visitState(StateReader&);

}  // namespace fgsim
