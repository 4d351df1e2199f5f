#include "lcd_tools/touch_debounce.h"

constinit const std::int32_t g_pi32TouchParameters[7] = {328192,  -4352,      -178717056, 1488,
                                                         -314592, 1012670064, 3055164};

tTouchPoint TouchScreenCalibrate(std::int16_t i16X, std::int16_t i16Y) {
  const std::int32_t* P = g_pi32TouchParameters;
  return {(P[0] * i16X + P[1] * i16Y + P[2]) / P[6], (P[3] * i16X + P[4] * i16Y + P[5]) / P[6]};
}

namespace {

__attribute__((target("general-regs-only"))) void Send(tTouchReceiver pfnHandler, std::uint32_t ui32Message,
                                                       const std::int16_t* pi16Point) {
  pfnHandler(ui32Message, pi16Point[0], pi16Point[1]);
}

// A pressed pair while the press is confirmed. i8Index is -8..-2 while the
// ring fills (points 1..3 are stored, then the down message goes out with
// point 0), afterwards 0..6: the oldest point, reported and then overwritten.
__attribute__((target("general-regs-only"))) void RingStep(std::int8_t& i8Index,
                                                           std::int16_t (&pi16Samples)[kTouchRingElements],
                                                           tTouchPoint sPoint, tTouchReceiver pfnHandler) {
  int iSlot;
  if (i8Index < -2) {
    iSlot = i8Index + 10;
    i8Index = static_cast<std::int8_t>(i8Index + 2);
  } else if (i8Index == -2) {
    iSlot = 0;
    if (pfnHandler != nullptr) Send(pfnHandler, kTouchMessageDown, &pi16Samples[0]);
    i8Index = 2;
  } else {
    iSlot = i8Index;
    if (pfnHandler != nullptr) Send(pfnHandler, kTouchMessageMove, &pi16Samples[iSlot]);
    i8Index = static_cast<std::int8_t>((i8Index + 2) % kTouchRingElements);
  }
  pi16Samples[iSlot] = static_cast<std::int16_t>(sPoint.i32X);
  pi16Samples[iSlot + 1] = static_cast<std::int16_t>(sPoint.i32Y);
}

// The third released pair in a row ends the press. A press shorter than the
// ring still sends its down first; the three newer points are dropped.
__attribute__((target("general-regs-only"))) void Release(
    std::int8_t& i8Index, const std::int16_t (&pi16Samples)[kTouchRingElements], tTouchReceiver pfnHandler) {
  if (pfnHandler == nullptr) return;
  if (i8Index < 0) {
    Send(pfnHandler, kTouchMessageDown, &pi16Samples[0]);
    i8Index = 0;
  }
  Send(pfnHandler, kTouchMessageUp, &pi16Samples[i8Index]);
}

}  // namespace

void TouchScreenDebounceStep(std::uint8_t& ui8State, std::int8_t& i8Index,
                             std::int16_t (&pi16Samples)[kTouchRingElements], std::int16_t i16X,
                             std::int16_t i16Y, std::int16_t i16Min, tTouchReceiver pfnHandler) {
  const tTouchPoint sPoint = TouchScreenCalibrate(i16X, i16Y);
  const bool bPressed = i16X >= i16Min && i16Y >= i16Min;

  if ((ui8State & kTouchPressed) == 0) {
    if (!bPressed) {
      ui8State = 0;
    } else if (ui8State + 1 < kTouchConfirmPairs) {
      ++ui8State;
    } else {
      ui8State = kTouchPressed | kTouchConfirmPairs;
      i8Index = -kTouchRingElements;
      pi16Samples[0] = static_cast<std::int16_t>(sPoint.i32X);
      pi16Samples[1] = static_cast<std::int16_t>(sPoint.i32Y);
    }
  } else if (bPressed) {
    ui8State = kTouchPressed | kTouchConfirmPairs;
    RingStep(i8Index, pi16Samples, sPoint, pfnHandler);
  } else if (ui8State > (kTouchPressed | 1)) {
    --ui8State;
  } else {
    ui8State = 0;
    Release(i8Index, pi16Samples, pfnHandler);
  }
}
