// Float-to-integer conversion and the step arithmetic of the channel settings,
// shared by the value texts and the screens. Plain functions of values;
// main-loop context (they use the FPU).
#pragma once

namespace numeric {

// Truncates toward zero; a NaN gives 0 (a C++ conversion of NaN is undefined).
// Callers pass values well inside the int range (settings are clamped).
constexpr int truncToInt(float v) { return v != v ? 0 : static_cast<int>(v); }

// A decrement that leaves the setting at zero or below stores 1 instead.
// Ordered comparison: a NaN passes unchanged.
constexpr float decrementGuard(float v) { return v <= 0.0f ? 1.0f : v; }

// Coarse frequency and amplitude steps and the fine frequency step:
// single-precision sum, guard on decrements only.
constexpr float stepSingle(float v, float delta) {
  const float r = v + delta;
  return delta < 0.0f ? decrementGuard(r) : r;
}

// Fine amplitude step: widened to double, the double constant added, rounded
// back to the nearest float; the guard compares the rounded float.
constexpr float stepFineAmplitude(float v, double delta) {
  const float r = static_cast<float>(static_cast<double>(v) + delta);
  return delta < 0.0 ? decrementGuard(r) : r;
}

}  // namespace numeric
