// UART character output.
#pragma once

#include <cstdint>

// Waits while the transmit FIFO (or holding register) is full, then writes the
// byte. Safe in interrupt handlers: compiled without floating-point registers.
void UARTCharPut(std::uint32_t ui32Base, unsigned char ucData);
