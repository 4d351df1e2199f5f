// Processor interrupt mask and NVIC enables.
#pragma once

#include <cstdint>

// Clears PRIMASK. Returns whether interrupts were masked before. In assembly.
extern "C" bool IntMasterEnable();
// ui32Interrupt is the vector number (16 + IRQ): sets the IRQ's bit in the NVIC
// enable registers (EN0 at 0xE000E100, one bit per IRQ, 32 per register).
// Vector numbers below 16 are processor exceptions and are left alone.
void IntEnable(std::uint32_t ui32Interrupt);
