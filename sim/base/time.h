// Emulated time. The unit is the picosecond: every period on this board (CPU
// cycles at 16 or 40 MHz, SSI bits at 10 MHz, UART bits of 8.6875 us) is a
// whole number of them, so time never drifts by rounding.
#pragma once

#include <cstdint>

namespace fgsim {

using Picos = std::uint64_t;

constexpr Picos kPicosPerSecond = 1'000'000'000'000ull;
constexpr Picos kNever = ~Picos{0};

constexpr Picos periodOfHz(std::uint64_t hz) { return kPicosPerSecond / hz; }
constexpr Picos fromMicros(std::uint64_t us) { return us * 1'000'000ull; }
constexpr Picos fromMillis(std::uint64_t ms) { return ms * 1'000'000'000ull; }

}  // namespace fgsim
