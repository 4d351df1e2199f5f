// Touch calibration and press/release debouncing, free of hardware.
//
// Runs in the ADC0 sequencer-3 interrupt, once per raw (X, Y) pair (every
// 4 ms). Integer only: floating-point registers are not saved on interrupt
// entry, so these functions are compiled for general registers alone.
#pragma once

#include <cstdint>

#include "lcd_tools/touch.h"

// Raw to screen: x = (P0*X + P1*Y + P2) / P6, y = (P3*X + P4*Y + P5) / P6.
extern const std::int32_t g_pi32TouchParameters[7];

constexpr std::uint32_t kTouchMessageDown = 2;
constexpr std::uint32_t kTouchMessageMove = 3;
constexpr std::uint32_t kTouchMessageUp = 4;

// Debounce state: bit 7 set = press confirmed; low bits count the released
// pairs still needed (3..1) or the pressed pairs seen so far (0..2).
constexpr std::uint8_t kTouchPressed = 0x80;
constexpr std::uint8_t kTouchConfirmPairs = 3;

// The delay ring: four points, point k at elements 2k (x) and 2k+1 (y).
constexpr int kTouchRingElements = 8;

struct tTouchPoint {
  std::int32_t i32X;
  std::int32_t i32Y;
};

// Signed 32-bit arithmetic, truncating toward zero. Results are not limited to
// the screen. Exact for raw readings in 0..4095.
__attribute__((target("general-regs-only"))) tTouchPoint TouchScreenCalibrate(std::int16_t i16X,
                                                                              std::int16_t i16Y);

// One pair through the debouncer: calibrates it, classes it as pressed when
// both readings are at least i16Min, advances the state and the ring and calls
// pfnHandler(message, x, y) for down, move and up. A null pfnHandler makes no
// call; the state and the ring advance the same.
__attribute__((target("general-regs-only"))) void TouchScreenDebounceStep(
    std::uint8_t& ui8State, std::int8_t& i8Index, std::int16_t (&pi16Samples)[kTouchRingElements],
    std::int16_t i16X, std::int16_t i16Y, std::int16_t i16Min, tTouchReceiver pfnHandler);
