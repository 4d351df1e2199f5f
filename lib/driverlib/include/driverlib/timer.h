// General-purpose timers. Main-loop (start-up) context.
#pragma once

#include <cstdint>

// ui32Config packs the configuration and both mode registers:
//
//   31..24 GPTMCFG   15..8 GPTMTBMR   7..0 GPTMTAMR
//
// 0x22 is one 32-bit periodic timer (CFG 0, TAMR 0x22). Both halves are disabled
// first; each mode register also gets its PWM-interrupt enable bit (bit 9), which
// acts only in PWM mode, so 0x22 leaves GPTMTAMR = 0x222.
void TimerConfigure(std::uint32_t ui32Base, std::uint32_t ui32Config);
// ui32Timer: 0xFF selects timer A (the whole timer in 32-bit mode), 0xFF00 timer
// B, 0xFFFF both.
void TimerLoadSet(std::uint32_t ui32Base, std::uint32_t ui32Timer, std::uint32_t ui32Value);
// Sets (bEnable) or clears the selected halves' ADC trigger output, TnOTE.
void TimerControlTrigger(std::uint32_t ui32Base, std::uint32_t ui32Timer, bool bEnable);
// Starts the selected halves (TnEN).
void TimerEnable(std::uint32_t ui32Base, std::uint32_t ui32Timer);
