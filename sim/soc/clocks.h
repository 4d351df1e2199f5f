// Clock sources the peripheral models share.
#pragma once

#include <cstdint>
#include <functional>

namespace fgsim {

// The precision internal oscillator.
inline constexpr std::uint32_t kPioscHz = 16'000'000;

// The clock a UART or SSI times its bits with: the CC register's CS field
// picks the system clock (0) or the precision oscillator (5).
inline std::uint64_t serialClockHz(std::uint32_t cc, const std::function<std::uint32_t()>& systemClockHz) {
  return (cc & 0xFu) == 5 ? kPioscHz : systemClockHz();
}

}  // namespace fgsim
