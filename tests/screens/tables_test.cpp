// The waveform tables against their rules: exact value rounded to six
// decimals, then the nearest float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "InitializeFunctions/InitializeFunctions.h"

namespace {

// The float nearest to millionths / 10^6, read from its decimal text.
float nearestFloatOfMillionths(long millionths) {
  // The sign is printed apart from the digits because the whole part of a small negative value is
  // 0 and would lose it: -9848 becomes "-0.009848". Zero gets no sign, so it reads back as +0.0.
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld.%06ld", millionths < 0 ? "-" : "", std::labs(millionths) / 1000000,
                std::labs(millionths) % 1000000);
  return std::strtof(text, nullptr);
}

// Bitwise: -0.0 and +0.0 differ.
void expectSameFloat(float got, float want, const char* table, int i) {
  // The == below treats the two zeros as equal, so only this check can tell them apart.
  EXPECT_EQ(std::signbit(got), std::signbit(want)) << table << "[" << i << "]";
  EXPECT_EQ(got, want) << table << "[" << i << "] = " << got << ", want " << want;
}

TEST(WaveformTables, SineIsRoundedSineOver319Steps) {
  for (int i = 0; i < 320; ++i) {
    long millionths = 0;
    if (i != 0 && i != 319) {  // sin 0 and sin 2 pi are exactly 0
      const long double scaled = std::sin(2.0L * 3.14159265358979323846264338327950288L * i / 319.0L) * 1e6L;
      // floor goes downwards for negative values too, so frac stays in 0 to 1 and a tie lies at
      // 0.5 for either sign. Nearer to it than 1e-6, a tiny error in the computed sine could flip
      // the rounding.
      const long double frac = scaled - std::floor(scaled);
      ASSERT_GT(std::fabs(frac - 0.5L), 1e-6L) << "sine[" << i << "] too close to a rounding tie to judge";
      millionths = std::lround(scaled);
    }
    expectSameFloat(sine[i], nearestFloatOfMillionths(millionths), "sine", i);
  }
}

TEST(WaveformTables, TriIsRoundedRampThatFallsAtTheEnd) {
  for (int i = 0; i < 319; ++i) {
    // -1 + 2i/319 = (2i - 319) / 319, rounded half away from zero in integers (no ties: 319 is odd).
    const long numerator = (2L * i - 319) * 1000000;
    // Adding 159, half of 319 rounded down, turns truncating division into rounding. Negative
    // numerators are negated first, as division truncates towards zero. For i = 1, (317000000 +
    // 159) / 319 is 993730, giving -0.993730.
    const long millionths = numerator >= 0 ? (numerator + 159) / 319 : -((-numerator + 159) / 319);
    expectSameFloat(tri[i], nearestFloatOfMillionths(millionths), "tri", i);
  }
  // The ramp formula would give +1 here, but the last entry has already dropped back to -1, so the
  // loop above stops at 318.
  expectSameFloat(tri[319], -1.0f, "tri", 319);
}

TEST(WaveformTables, SquareChangesSignOnceInTheMiddle) {
  for (int i = 0; i < 320; ++i) expectSameFloat(square[i], i < 160 ? -1.0f : 1.0f, "square", i);
}

struct TellingRow {
  int i;
  float sine, square, tri;
};

TEST(WaveformTables, TellingRows) {
  // Literal values at the ends, the quarter points and the middle check the tables without relying
  // on the formulas above.
  const TellingRow rows[] = {
      {0, 0.000000f, -1.0f, -1.000000f},   {1, 0.019695f, -1.0f, -0.993730f},
      {2, 0.039383f, -1.0f, -0.987461f},   {80, 0.999988f, -1.0f, -0.498433f},
      {159, 0.009848f, -1.0f, -0.003135f}, {160, -0.009848f, 1.0f, 0.003135f},
      {239, -0.999988f, 1.0f, 0.498433f},  {318, -0.019695f, 1.0f, 0.993730f},
      {319, 0.000000f, 1.0f, -1.000000f},
  };
  for (const TellingRow& r : rows) {
    expectSameFloat(sine[r.i], r.sine, "sine", r.i);
    expectSameFloat(square[r.i], r.square, "square", r.i);
    expectSameFloat(tri[r.i], r.tri, "tri", r.i);
  }
}

TEST(WaveformTables, SineIsAntisymmetricAndStaysInsideOne) {
  for (int i = 1; i < 319; ++i) EXPECT_EQ(sine[319 - i], -sine[i]) << "i=" << i;
  for (int i = 0; i < 320; ++i) {
    // No sample falls on the peak: a quarter period is 79.75 steps, so the largest value is the
    // one at index 80.
    EXPECT_LE(std::fabs(sine[i]), 0.999988f) << "i=" << i;
    EXPECT_LT(tri[i], 1.0f) << "i=" << i;
    EXPECT_GE(tri[i], -1.0f) << "i=" << i;
  }
}

}  // namespace
