// Processor interrupt mask and NVIC enables.
#pragma once

#include <cstdint>

// Clears PRIMASK. Returns whether interrupts were disabled before.
bool IntMasterEnable();
// ui32Interrupt is the vector number (16 + IRQ): sets the IRQ's bit in the NVIC enable registers.
void IntEnable(std::uint32_t ui32Interrupt);
