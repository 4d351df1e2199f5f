// Pure arithmetic behind the system-control calls, free of register access so
// it is tested on the host and usable in static_assert.
#pragma once

#include <cstdint>

#include "hw/tm4c123gh6pm.h"

namespace sysctl {

// Field layout of RCC (offset 0x060) and RCC2 (offset 0x070).
//
//   RCC   27  26..23  22         20  19..17  13     11      10..6  5..4    0
//         ACG SYSDIV  USESYSDIV  USEPWMDIV PWMDIV PWRDN BYPASS XTAL  OSCSRC MOSCDIS
//   RCC2  31       30      28..23   22          13      11       6..4
//         USERCC2  DIV400  SYSDIV2  SYSDIV2LSB  PWRDN2  BYPASS2  OSCSRC2
namespace rcc {
constexpr std::uint32_t MOSCDIS = 1u << 0;
constexpr unsigned OSCSRC_SHIFT = 4;
constexpr std::uint32_t OSCSRC_MASK = 0x3u << OSCSRC_SHIFT;
constexpr unsigned XTAL_SHIFT = 6;
constexpr std::uint32_t XTAL_MASK = 0x1Fu << XTAL_SHIFT;
constexpr std::uint32_t BYPASS = 1u << 11;
constexpr std::uint32_t PWRDN = 1u << 13;
constexpr std::uint32_t PWMDIV_MASK = 0x7u << 17;
constexpr std::uint32_t USEPWMDIV = 1u << 20;
constexpr std::uint32_t USESYSDIV = 1u << 22;
constexpr unsigned SYSDIV_SHIFT = 23;
constexpr std::uint32_t SYSDIV_MASK = 0xFu << SYSDIV_SHIFT;
constexpr std::uint32_t ACG = 1u << 27;
// Every RCC field SysCtlClockSet takes from its argument; other bits are reserved.
constexpr std::uint32_t CONFIG_FIELDS = MOSCDIS | OSCSRC_MASK | XTAL_MASK | BYPASS | PWRDN | PWMDIV_MASK |
                                        USEPWMDIV | USESYSDIV | SYSDIV_MASK | ACG;
constexpr std::uint32_t RESET_VALUE = 0x078E3AD1;
}  // namespace rcc

namespace rcc2 {
constexpr unsigned OSCSRC2_SHIFT = 4;
constexpr std::uint32_t OSCSRC2_MASK = 0x7u << OSCSRC2_SHIFT;
constexpr std::uint32_t BYPASS2 = 1u << 11;
constexpr std::uint32_t PWRDN2 = 1u << 13;
constexpr std::uint32_t SYSDIV2LSB = 1u << 22;
constexpr unsigned SYSDIV2_SHIFT = 23;
constexpr std::uint32_t SYSDIV2_MASK = 0x3Fu << SYSDIV2_SHIFT;
constexpr std::uint32_t DIV400 = 1u << 30;
constexpr std::uint32_t USERCC2 = 1u << 31;
constexpr std::uint32_t RESET_VALUE = 0x07C06810;
}  // namespace rcc2

constexpr std::uint32_t kPiosciHz = 16'000'000;
constexpr std::uint32_t kLfiosciHz = 30'000;  // nominal; the part's spread is wide
constexpr std::uint32_t kHibernateOscHz = 32'768;
constexpr std::uint32_t kPllHz = 400'000'000;

// Crystal frequencies in Hz of the RCC XTAL codes from kFirstCrystalCode on.
// At namespace scope so the table stays in flash instead of being copied onto
// the stack by every call.
constexpr std::uint32_t kFirstCrystalCode = 0x06;
inline constexpr std::uint32_t kCrystalHz[] = {
    4'000'000,  4'096'000,  4'915'200,  5'000'000,  5'120'000,  6'000'000,  6'144'000,
    7'372'800,  8'000'000,  8'192'000,  10'000'000, 12'000'000, 12'288'000, 13'560'000,
    14'318'180, 16'000'000, 16'384'000, 18'000'000, 20'000'000, 24'000'000, 25'000'000};

// Crystal frequency in Hz of an RCC XTAL code; 0 for codes the part does not define.
constexpr std::uint32_t crystalHz(std::uint32_t xtal) {
  if (xtal < kFirstCrystalCode || xtal - kFirstCrystalCode >= sizeof(kCrystalHz) / sizeof(kCrystalHz[0])) {
    return 0;
  }
  return kCrystalHz[xtal - kFirstCrystalCode];
}

// The system clock in Hz that the given RCC and RCC2 register values select.
// USERCC2 in RCC2 makes RCC2's source, bypass, power-down and divider fields
// override RCC's; the crystal code and USESYSDIV always come from RCC. With the
// PLL in use the system divider always applies (the part forces it). Returns 0
// when the selection yields no clock: an undefined crystal code, a reserved
// oscillator source, or the PLL selected while powered down or fed by a source
// it cannot lock to (only the main oscillator and PIOSC feed it).
constexpr std::uint32_t clockFromRcc(std::uint32_t rccValue, std::uint32_t rcc2Value) {
  const bool useRcc2 = (rcc2Value & rcc2::USERCC2) != 0;
  const std::uint32_t source = useRcc2 ? (rcc2Value & rcc2::OSCSRC2_MASK) >> rcc2::OSCSRC2_SHIFT
                                       : (rccValue & rcc::OSCSRC_MASK) >> rcc::OSCSRC_SHIFT;
  const bool bypass = useRcc2 ? (rcc2Value & rcc2::BYPASS2) != 0 : (rccValue & rcc::BYPASS) != 0;
  const bool pllOff = useRcc2 ? (rcc2Value & rcc2::PWRDN2) != 0 : (rccValue & rcc::PWRDN) != 0;
  const std::uint32_t sysdiv = useRcc2 ? (rcc2Value & rcc2::SYSDIV2_MASK) >> rcc2::SYSDIV2_SHIFT
                                       : (rccValue & rcc::SYSDIV_MASK) >> rcc::SYSDIV_SHIFT;

  std::uint32_t oscHz = 0;
  switch (source) {
    case 0:
      oscHz = crystalHz((rccValue & rcc::XTAL_MASK) >> rcc::XTAL_SHIFT);
      break;
    case 1:
      oscHz = kPiosciHz;
      break;
    case 2:
      oscHz = kPiosciHz / 4;
      break;
    case 3:
      oscHz = kLfiosciHz;
      break;
    case 7:
      oscHz = kHibernateOscHz;
      break;
    default:
      break;
  }
  if (oscHz == 0) return 0;

  if (bypass) return (rccValue & rcc::USESYSDIV) != 0 ? oscHz / (sysdiv + 1) : oscHz;

  if (pllOff || source > 1) return 0;
  if (useRcc2 && (rcc2Value & rcc2::DIV400) != 0) {
    const std::uint32_t divisor = (sysdiv << 1 | ((rcc2Value & rcc2::SYSDIV2LSB) != 0 ? 1u : 0u)) + 1;
    return kPllHz / divisor;
  }
  return kPllHz / 2 / (sysdiv + 1);
}

// Clock-gate register address and bit mask for a peripheral id of the form
// 0xF000_RRBB: register RR past the first run-mode gate register (RCGCWD,
// 0x400FE600), bit BB. A bit number past 31 names no bit, and the mask is then 0.
struct ClockGate {
  std::uint32_t address;
  std::uint32_t bit;
};
constexpr ClockGate clockGateOf(std::uint32_t peripheral) {
  const std::uint32_t bitNumber = peripheral & 0xFFu;
  constexpr std::uint32_t kFirstGate = hw::SYSCTL_BASE + hw::sysctl::RCGC_BASE;
  return ClockGate{kFirstGate + ((peripheral >> 8) & 0xFFu), bitNumber < 32 ? 1u << bitNumber : 0u};
}

// SysCtlDelay counts for `ms` milliseconds at `clockHz`: clock / 3000 per ms
// (three cycles per count), the product in 32-bit unsigned arithmetic, so the
// caller keeps ms * (clockHz / 3000) below 2^32.
constexpr std::uint32_t kDelayCyclesPerCount = 3;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr std::uint32_t delayCountsPerMs(std::uint32_t clockHz) {
  return clockHz / (kDelayCyclesPerCount * kMillisecondsPerSecond);
}
constexpr std::uint32_t delayCountsForMs(std::uint32_t clockHz, std::uint32_t ms) {
  return ms * delayCountsPerMs(clockHz);
}
static_assert(delayCountsPerMs(40'000'000) == 13'333);

static_assert(clockFromRcc(rcc::RESET_VALUE, rcc2::RESET_VALUE) == kPiosciHz, "reset clock is PIOSC");

}  // namespace sysctl
