// System clock set-up and peripheral clock gating. Main-loop (start-up) context.
#include "driverlib/sysctl.h"
#include "hw/tm4c123gh6pm.h"

namespace {

constexpr hw::Register kRcc = hw::at(hw::SYSCTL_BASE, hw::sysctl::RCC);
constexpr hw::Register kRcc2 = hw::at(hw::SYSCTL_BASE, hw::sysctl::RCC2);
constexpr hw::Register kRis = hw::at(hw::SYSCTL_BASE, hw::sysctl::RIS);
constexpr hw::Register kMisc = hw::at(hw::SYSCTL_BASE, hw::sysctl::MISC);

// PLL lock takes well under a millisecond; this many polls of RIS last several
// milliseconds even at 16 MHz, after which the clock stays on the oscillator.
constexpr unsigned kPllLockPolls = 100'000;

bool waitForPllLock() {
  for (unsigned poll = 0; poll < kPllLockPolls; ++poll) {
    if ((kRis.read() & hw::sysctl::RIS_PLLLRIS) != 0) return true;
  }
  return false;
}

std::uint32_t withFields(std::uint32_t value, std::uint32_t fields, std::uint32_t from) {
  return (value & ~fields) | (from & fields);
}

}  // namespace

void SysCtlClockSet(std::uint32_t ui32Config) {
  using namespace sysctl::rcc;
  // Run from the raw oscillator while the PLL is reprogrammed, and let RCC alone
  // decide: USERCC2 would make RCC2's fields override it. The PLL is powered
  // down meanwhile so that powering it up below always starts a fresh lock.
  std::uint32_t rcc = (kRcc.read() | BYPASS | PWRDN) & ~USESYSDIV;
  kRcc.write(rcc);
  kRcc2.clear(sysctl::rcc2::USERCC2);

  kMisc.write(hw::sysctl::MISC_PLLLMIS);
  rcc = withFields(rcc, MOSCDIS | OSCSRC_MASK | XTAL_MASK | PWRDN, ui32Config);
  kRcc.write(rcc);

  rcc = withFields(rcc, SYSDIV_MASK | USESYSDIV | PWMDIV_MASK | USEPWMDIV | ACG, ui32Config);
  kRcc.write(rcc);

  const bool wantsPll = (ui32Config & (BYPASS | PWRDN)) == 0;
  if (wantsPll && !waitForPllLock()) return;  // no lock: stay on the oscillator, divided
  kRcc.write(withFields(rcc, BYPASS, ui32Config));
}

std::uint32_t SysCtlClockGet() { return sysctl::clockFromRcc(kRcc.read(), kRcc2.read()); }

void SysCtlPeripheralEnable(std::uint32_t ui32Peripheral) {
  const sysctl::ClockGate gate = sysctl::clockGateOf(ui32Peripheral);
  hw::Register{gate.address}.set(gate.bit);
}
