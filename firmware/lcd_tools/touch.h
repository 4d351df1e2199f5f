// 4-wire resistive touch panel: PD1 X+, PF4 X-, PD0 Y+, PA2 Y-, sampled on
// AIN7/AIN6 by ADC0 sequencer 3 on a 1 ms Timer1 trigger.
#pragma once

#include <cstdint>

using tTouchReceiver = std::int32_t (*)(std::uint32_t ui32Message, std::int32_t i32X, std::int32_t i32Y);

void TouchScreenInit(std::uint32_t ui32SysClock);
void TouchScreenCallbackSet(tTouchReceiver pfnCallback);
// ADC0 sequencer-3 interrupt (vector 33, priority 0). Integer only.
extern "C" void TouchScreenIntHandler();
void TouchScreenDebouncer();

extern std::uint32_t g_ui32TSState;
extern volatile std::int16_t g_i16TouchX;
extern volatile std::int16_t g_i16TouchY;
extern tTouchReceiver g_pfnTSHandler;
