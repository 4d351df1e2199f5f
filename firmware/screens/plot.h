// The waveform plot: trace computation (plain values, host-testable) and its
// drawing. Single-precision arithmetic; main-loop context only.
#pragma once

#include <cstdint>

#include "InitializeFunctions/InitializeFunctions.h"
#include "InitializeFunctions/numeric.h"
#include "screens/widgets.h"

namespace screens {

constexpr int kTraceColumns = 319;  // computed columns 0..318; index 319 of the arrays is unused
constexpr int kTableLength = 320;
constexpr int scale_factor = 20;  // pixels per unit of sample x amplitude
constexpr int y_origin = 110;     // row of the zero line
constexpr short kZoomMin = 1;
constexpr short kZoomMax = 16;

// 's' square, 't' triangle, anything else sine.
inline const float* tableFor(char waveformCode) {
  switch (waveformCode) {
    case 's':
      return square;
    case 't':
      return tri;
    default:
      return sine;
  }
}

// Row of one sample: the product of sample and amplitude is formed first.
// Positive samples lie below the zero line.
constexpr int traceRow(float sample, float amplitude) {
  return numeric::truncToInt((sample * amplitude) * static_cast<float>(scale_factor)) + y_origin;
}

// Table index of column i: truncated i x frequency, modulo the table length.
constexpr int tableIndex(int column, float frequency) {
  return numeric::truncToInt(static_cast<float>(column) * frequency) % kTableLength;
}

// Fills indices 0..318 of both arrays: the unzoomed rows, and the rows drawn
// after zooming by `zoom` (each computed point `zoom` columns wide).
inline void computeTrace(const float* wave, float amplitude, float frequency, short zoom, int* yAxis,
                         int* yAxisZoomed) {
  yAxis[0] = traceRow(wave[0], amplitude);
  yAxisZoomed[0] = yAxis[0];
  for (int i = 1; i < kTraceColumns; ++i) yAxis[i] = traceRow(wave[tableIndex(i, frequency)], amplitude);
  for (int j = 1; j < kTraceColumns; ++j) yAxisZoomed[j] = yAxis[j / zoom];
}

// Doubling, capped at kZoomMax.
constexpr short zoomedIn(short zoom) {
  const short next = static_cast<short>(zoom * 2);
  return next >= kZoomMax ? kZoomMax : next;
}

// Halving, floored at kZoomMin.
constexpr short zoomedOut(short zoom) {
  const short next = static_cast<short>(zoom / 2);
  return next <= kZoomMin ? kZoomMin : next;
}

// Staircase trace: a two-pixel run at each column's row, joined to the
// previous row by a vertical run from column 1 on.
inline void drawTrace(const int* yAxisZoomed, std::uint32_t colour) {
  GrContextForegroundSet(&sContext, colour);
  GrLineDrawH(&sContext, 0, 1, yAxisZoomed[0]);
  for (int j = 1; j < kTraceColumns; ++j) {
    GrLineDrawV(&sContext, j, yAxisZoomed[j - 1], yAxisZoomed[j]);
    GrLineDrawH(&sContext, j, j + 1, yAxisZoomed[j]);
  }
}

}  // namespace screens
