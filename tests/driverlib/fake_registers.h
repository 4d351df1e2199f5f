// Backs the chip's peripheral window (0x40000000..0x400FFFFF) and the system
// control space page (0xE000E000..0xE000EFFF) with plain zeroed memory, mapped at
// those very addresses, so the drivers' register accesses run unchanged on the
// host. Registers then hold what was last written and nothing more: status bits
// a test needs are preset by the test.
#pragma once

#include <cstdint>
#include <vector>

namespace fake {

// Maps the windows on first use (aborting with the reason if the host refuses)
// and clears them.
void resetRegisters();

volatile std::uint32_t& reg(std::uint32_t address);

// A copy of both windows, to show that a call changed nothing.
std::vector<std::uint32_t> snapshot();

}  // namespace fake
