// System control: clock set-up, the delay loop and peripheral clock gating.
#pragma once

#include <cstdint>

#include "driverlib/sysctl_math.h"

// Programs RCC from ui32Config, a word in RCC's layout (see sysctl_math.h), with
// the data sheet's PLL sequence: bypass and power the PLL down, oscillator and
// crystal, power up, divider, wait for PLLLRIS, leave bypass. Clears USERCC2 so
// that RCC alone selects the clock. The lock wait is bounded: if the PLL never
// reports lock the clock stays on the divided oscillator, which SysCtlClockGet
// then reports. Start-up context.
void SysCtlClockSet(std::uint32_t ui32Config);

// The system clock in Hz, computed from the current RCC/RCC2 contents.
std::uint32_t SysCtlClockGet();

// Busy-waits ui32Count iterations of a three-cycle loop (0 means 2^32). In
// assembly; safe in any context.
extern "C" void SysCtlDelay(std::uint32_t ui32Count);

// Sets bit (id & 0xFF) of the run-mode gate register at 0x400FE600 + ((id >> 8) & 0xFF).
// No wait for the peripheral-ready flag follows.
void SysCtlPeripheralEnable(std::uint32_t ui32Peripheral);
