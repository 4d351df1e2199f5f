// Globals of the start-up sequence that the serial console shares.
#pragma once

#include <cstdint>

// System clock in Hz, read once by main (40,000,000).
extern std::uint32_t ui32SysClock;
// Start of the 50-byte command buffer; set once by main, never changed.
extern char* input_str;
// Write position in the command buffer; moved by processString as it takes a
// line from the receive store (main loop).
extern char* temp_str;
// Non-zero while a complete command line waits in the receive store; set by the
// UART interrupt, cleared by processString.
extern volatile char doUARTOperation;

constexpr unsigned kCommandBufferSize = 50;
