// General-purpose timers.
#pragma once

#include <cstdint>

// ui32Config: bits 31:24 GPTMCFG, bits 7:0 GPTMTAMR, bits 15:8 GPTMTBMR (as used: 0x22 = 32-bit periodic).
// Disables both halves first.
void TimerConfigure(std::uint32_t ui32Base, std::uint32_t ui32Config);
// ui32Timer: 0xFF selects timer A (as a whole 32-bit timer), 0xFF00 timer B.
void TimerLoadSet(std::uint32_t ui32Base, std::uint32_t ui32Timer, std::uint32_t ui32Value);
void TimerControlTrigger(std::uint32_t ui32Base, std::uint32_t ui32Timer, bool bEnable);
void TimerEnable(std::uint32_t ui32Base, std::uint32_t ui32Timer);
