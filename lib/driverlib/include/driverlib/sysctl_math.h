// Pure arithmetic behind the system-control calls, free of register access so
// it is tested on the host.
#pragma once

#include <cstdint>

namespace sysctl {

// The system clock in Hz that the given RCC and RCC2 register values select.
std::uint32_t clockFromRcc(std::uint32_t rcc, std::uint32_t rcc2);

// Clock-gate register address and bit for a peripheral id of the form
// 0xF000_RRBB: register 0x400FE600 + RR, bit BB.
struct ClockGate {
  std::uint32_t address;
  std::uint32_t bit;
};
constexpr ClockGate clockGateOf(std::uint32_t peripheral) {
  return ClockGate{0x400FE600u + ((peripheral >> 8) & 0xFFu), 1u << (peripheral & 0xFFu)};
}

// SysCtlDelay counts for `ms` milliseconds at `clockHz`: clock / 3000 per ms
// (three cycles per count), the product in 32-bit unsigned arithmetic.
constexpr std::uint32_t delayCountsForMs(std::uint32_t clockHz, std::uint32_t ms) {
  return ms * (clockHz / 3000u);
}

}  // namespace sysctl
