// Globals of the start-up sequence. Those the serial console shares (the
// command buffer and its flag) are declared in myUart/console_globals.h and
// defined in grDispMain.cpp.
#pragma once

#include <cstdint>

#include "myUart/console_globals.h"

// System clock in Hz, read once by main (40,000,000).
extern std::uint32_t ui32SysClock;
