// General-purpose timer set-up. Main-loop (start-up) context.
#include "driverlib/timer.h"
#include "hw/tm4c123gh6pm.h"

namespace {

// Programs a general-purpose timer whose two halves are picked by a selector: a set bit in the low
// byte means A, in the high byte B. TimerConfigure stops both halves, so TimerEnable comes after
// it, once the load value and trigger are in place.
constexpr std::uint32_t kTimerA = 0x00FF;
constexpr std::uint32_t kTimerB = 0xFF00;

// The CTL bits of the selected halves out of an A/B pair.
constexpr std::uint32_t selectedBits(std::uint32_t timer, std::uint32_t aBit, std::uint32_t bBit) {
  // Selector 0xFFFF with the trigger bits gives 0x2020; a selector of 0 gives no bits.
  return ((timer & kTimerA) != 0 ? aBit : 0) | ((timer & kTimerB) != 0 ? bBit : 0);
}

}  // namespace

void TimerConfigure(std::uint32_t ui32Base, std::uint32_t ui32Config) {
  using namespace hw::timer;
  // The mode must not change under a running timer. Only the enables are cleared, so trigger
  // outputs set earlier stay.
  hw::at(ui32Base, CTL).clear(CTL_TAEN | CTL_TBEN);
  hw::at(ui32Base, CFG).write((ui32Config >> 24) & CFG_MASK);
  hw::at(ui32Base, TAMR).write((ui32Config & 0xFFu) | TnMR_PWMIE);
  hw::at(ui32Base, TBMR).write(((ui32Config >> 8) & 0xFFu) | TnMR_PWMIE);
}

void TimerLoadSet(std::uint32_t ui32Base, std::uint32_t ui32Timer, std::uint32_t ui32Value) {
  if ((ui32Timer & kTimerA) != 0) hw::at(ui32Base, hw::timer::TAILR).write(ui32Value);
  if ((ui32Timer & kTimerB) != 0) hw::at(ui32Base, hw::timer::TBILR).write(ui32Value);
}

void TimerControlTrigger(std::uint32_t ui32Base, std::uint32_t ui32Timer, bool bEnable) {
  const std::uint32_t bits = selectedBits(ui32Timer, hw::timer::CTL_TAOTE, hw::timer::CTL_TBOTE);
  if (bEnable) {
    hw::at(ui32Base, hw::timer::CTL).set(bits);
  } else {
    hw::at(ui32Base, hw::timer::CTL).clear(bits);
  }
}

void TimerEnable(std::uint32_t ui32Base, std::uint32_t ui32Timer) {
  hw::at(ui32Base, hw::timer::CTL).set(selectedBits(ui32Timer, hw::timer::CTL_TAEN, hw::timer::CTL_TBEN));
}
