/*
 * Counts without an event per clock: it keeps the time of the last load and the length of one
 * clock, and works out the count when asked. start() books one scheduler event for the time-out,
 * and sync() handles what is due, whether that event or a register access comes first. A periodic
 * time-out reloads through start(), while a one-shot ends there. Register accesses call sync()
 * before anything else, so that time-outs already due are handled under the old settings.
 */
#include "soc/timer.h"

#include "base/state_archive.h"

namespace fgsim {
namespace {
constexpr std::uint32_t kModeOneShot = 1;
constexpr std::uint32_t kModePeriodic = 2;
constexpr std::uint32_t kTamrTaild = 1u << 8;
}  // namespace

Timer::Timer(Scheduler& scheduler, InterruptLines& irqs, unsigned irq,
             std::function<std::uint32_t()> systemClockHz)
    : scheduler_(scheduler), irq_(irqs, irq), systemClockHz_(std::move(systemClockHz)) {}

void Timer::updateIrq() {
  // Timer A's flags are bits 0..4; timer B's (bits 8..11) belong to another line.
  irq_.update((interrupts_.masked() & 0x1Fu) != 0);
}

// Loads the counter from TAILR at `at`; the time-out comes TAILR + 1 clocks later.
void Timer::start(Picos at) {
  scheduler_.cancel(event_);
  timeoutAt_ = kNever;
  const std::uint32_t hz = systemClockHz_();
  // In another mode, or without a clock, the counter stays stopped even with TAEN set.
  running_ = (mode() == kModeOneShot || mode() == kModePeriodic) && hz != 0;
  if (!running_) return;
  // The clock is sampled at each load, so a change of the system clock shows from the next load
  // on.
  cycle_ = periodOfHz(hz);
  periodStart_ = at;
  // Widened to 64 bits before adding 1, as TAILR = 0xFFFFFFFF would otherwise wrap to 0 clocks.
  timeoutAt_ = at + (std::uint64_t{tailr_} + 1) * cycle_;
  event_ = scheduler_.at(timeoutAt_, [this] { sync(); });
}

void Timer::stop() {
  // count() must run while running_ is still set; afterwards it only returns stoppedCount_.
  if (running_) stoppedCount_ = count();
  running_ = false;
  scheduler_.cancel(event_);
  timeoutAt_ = kNever;
}

void Timer::sync() {
  while (running_ && timeoutAt_ <= scheduler_.now()) timeout();
  updateIrq();
}

// Handles one time-out at its own instant, which may lie before now().
void Timer::timeout() {
  const Picos at = timeoutAt_;
  interrupts_.raw |= kTatoris;
  if (trace_) trace_->event(timeoutEvent_, at);
  if ((ctl_ & kCtlTaote) && adcTrigger_) adcTrigger_(at);
  if (mode() == kModeOneShot) {
    ctl_ &= ~kCtlTaen;  // a one-shot timer stops itself
    running_ = false;
    timeoutAt_ = kNever;
    stoppedCount_ = countsUp() ? tailr_ : 0;
    return;
  }
  // Reloading from the time-out rather than from now() keeps periods from drifting: TAILR = 99
  // gives exactly 100 clocks each time, however late sync() runs.
  start(at);
}

// Whole clocks since the load: with TAILR = 99 and 30 clocks gone, it reads 30 counting up and 69
// counting down.
std::uint32_t Timer::count() const {
  if (!running_) return stoppedCount_;
  const std::uint64_t elapsed = (scheduler_.now() - periodStart_) / cycle_;
  return countsUp() ? static_cast<std::uint32_t>(elapsed) : static_cast<std::uint32_t>(tailr_ - elapsed);
}

std::uint32_t Timer::readWord(std::uint32_t offset) {
  sync();
  switch (offset) {
    case kCfg:
      return cfg_;
    case kTamr:
      return tamr_;
    case kTbmr:
      return tbmr_;
    case kCtl:
      return ctl_;
    case kTailr:
      return tailr_;
    case kTar:
    case kTav:
      return count();
    default: {
      std::uint32_t value = 0;
      return interrupts_.read(offset, value) ? value : store_.get(offset);
    }
  }
}

void Timer::writeWord(std::uint32_t offset, std::uint32_t value) {
  sync();
  switch (offset) {
    case kCfg:
      cfg_ = value & 7u;
      break;
    case kTamr:
      tamr_ = value & 0xFFFu;
      break;
    case kTbmr:
      tbmr_ = value & 0xFFFu;
      break;
    case kCtl: {
      const bool wasEnabled = ctl_ & kCtlTaen;
      ctl_ = value & 0x7F7Fu;
      const bool enabled = ctl_ & kCtlTaen;
      // Only the 0 to 1 edge of TAEN loads the counter; writing CTL with TAEN still set leaves the
      // count going. A one-shot clears TAEN itself, so setting it again restarts it.
      if (enabled && !wasEnabled) start(scheduler_.now());
      if (!enabled && wasEnabled) stop();
      break;
    }
    case kTailr:
      tailr_ = value;
      // Without TAILD the new value loads at once; with it, at the next time-out.
      if (running_ && !(tamr_ & kTamrTaild)) start(scheduler_.now());
      // A stopped counter shows where the next run will begin.
      if (!running_) stoppedCount_ = countsUp() ? 0 : value;
      break;
    default:
      if (!interrupts_.write(offset, value)) store_.set(offset, value);
      break;
  }
  // Needed after the switch too, as a write to the mask or clear register can change the line.
  updateIrq();
}

template <typename Archive>
void Timer::visitState(Archive& archive) {
  // The clock length and load time are saved, so a restored count goes on from the same point.
  archive(store_, cfg_, tamr_, tbmr_, ctl_, interrupts_, tailr_, running_, periodStart_, cycle_, timeoutAt_,
          stoppedCount_, irq_);
  archive.event(scheduler_, event_, [this] { sync(); });
  // Restored after the scheduler: a running count times out at a time still to come.
  archive.check(!running_ || (cycle_ != 0 && periodStart_ <= timeoutAt_ && timeoutAt_ >= scheduler_.now()),
                "a timer period out of range");
}

template void Timer::visitState(StateWriter&);
template void Timer::visitState(StateReader&);

}  // namespace fgsim
