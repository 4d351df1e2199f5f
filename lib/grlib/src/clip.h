// Clipping arithmetic shared by the drawing calls: plain functions of values,
// integer only (the button paint and text paths use them as well).
#pragma once

#include <cstdint>

#include "grlib/grlib.h"

namespace grlib {

// An inclusive range of columns or rows, first <= last once ordered.
struct Span {
  std::int32_t i32First;
  std::int32_t i32Last;
};

constexpr Span OrderedSpan(std::int32_t i32A, std::int32_t i32B) {
  return i32A <= i32B ? Span{i32A, i32B} : Span{i32B, i32A};
}

// Narrows the span to [i32Min, i32Max]; false when nothing is left.
constexpr bool ClipSpan(Span* psSpan, std::int32_t i32Min, std::int32_t i32Max) {
  if (psSpan->i32First < i32Min) {
    psSpan->i32First = i32Min;
  }
  if (psSpan->i32Last > i32Max) {
    psSpan->i32Last = i32Max;
  }
  return psSpan->i32First <= psSpan->i32Last;
}

constexpr tRectangle OrderedRect(const tRectangle& sRect) {
  tRectangle sOut = sRect;
  if (sOut.i16XMin > sOut.i16XMax) {
    sOut.i16XMin = sRect.i16XMax;
    sOut.i16XMax = sRect.i16XMin;
  }
  if (sOut.i16YMin > sOut.i16YMax) {
    sOut.i16YMin = sRect.i16YMax;
    sOut.i16YMax = sRect.i16YMin;
  }
  return sOut;
}

// Intersects an ordered rectangle with the clip region; false when empty.
constexpr bool IntersectRect(tRectangle* psRect, const tRectangle& sClip) {
  Span sX{psRect->i16XMin, psRect->i16XMax};
  Span sY{psRect->i16YMin, psRect->i16YMax};
  if (!ClipSpan(&sX, sClip.i16XMin, sClip.i16XMax) || !ClipSpan(&sY, sClip.i16YMin, sClip.i16YMax)) {
    return false;
  }
  psRect->i16XMin = static_cast<std::int16_t>(sX.i32First);
  psRect->i16XMax = static_cast<std::int16_t>(sX.i32Last);
  psRect->i16YMin = static_cast<std::int16_t>(sY.i32First);
  psRect->i16YMax = static_cast<std::int16_t>(sY.i32Last);
  return true;
}

}  // namespace grlib
