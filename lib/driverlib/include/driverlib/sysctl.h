// System control: clock set-up, the delay loop and peripheral clock gating.
#pragma once

#include <cstdint>

#include "driverlib/sysctl_math.h"

// Programs RCC (and RCC2 when the word asks for it) with the data sheet's PLL
// sequence: bypass, oscillator, power-up, divider, wait for lock, leave bypass.
void SysCtlClockSet(std::uint32_t ui32Config);

// The system clock in Hz, computed from the current RCC/RCC2 contents.
std::uint32_t SysCtlClockGet();

// Busy-waits ui32Count iterations of a three-cycle loop. Safe in any context.
extern "C" void SysCtlDelay(std::uint32_t ui32Count);

// Sets bit (id & 0xFF) of the run-mode gate register at 0x400FE600 + ((id >> 8) & 0xFF).
// No wait for the peripheral-ready flag follows.
void SysCtlPeripheralEnable(std::uint32_t ui32Peripheral);
