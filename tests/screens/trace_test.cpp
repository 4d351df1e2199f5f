// Trace computation of the waveform plot and the zoom rules, as plain values.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "InitializeFunctions/InitializeFunctions.h"
#include "screens/plot.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Both arrays start at zero and have 320 entries, of which computeTrace fills columns 0 to 318.
struct Trace {
  int yAxis[320]{};
  int yAxisZoomed[320]{};
};

// The result is returned by value, so traces made with different settings can be compared side by
// side.
Trace compute(const float* wave, float amplitude, float frequency, short zoom = 1) {
  Trace t;
  screens::computeTrace(wave, amplitude, frequency, zoom, t.yAxis, t.yAxisZoomed);
  return t;
}

TEST(Trace, SineOnePeriodStopsShortOfTheFullSwing) {
  const Trace t = compute(sine, 1.0f, 1.0f);
  for (int i = 0; i < 319; ++i) {
    // Column i shows sample i; 0.999988 x 20 truncates to 19.
    EXPECT_EQ(t.yAxis[i], static_cast<int>(sine[i] * 20.0f) + 110) << "column " << i;
    EXPECT_EQ(t.yAxisZoomed[i], t.yAxis[i]) << "column " << i;
  }
  EXPECT_EQ(t.yAxis[0], 110);
  // The cast truncates towards zero on both sides: 19.99976 becomes 19 and row 129, while
  // -19.99976 becomes -19 and row 91.
  EXPECT_EQ(t.yAxis[80], 129);
  EXPECT_EQ(t.yAxis[239], 91);
  EXPECT_EQ(*std::max_element(t.yAxis, t.yAxis + 319), 129);
  // Column 319 is left out of the search because it still holds 0, which would win the minimum.
  EXPECT_EQ(*std::min_element(t.yAxis, t.yAxis + 319), 91);
}

struct SquareCase {
  float amplitude;
  int low;   // row of -1
  int high;  // row of +1
};

TEST(Trace, SquareTwoPeriodsAtEachAmplitude) {
  // A row is 110 plus the sample times amplitude times 20, so amplitude 1.5 gives 110 - 30 = 80
  // and 110 + 30 = 140.
  const SquareCase cases[] = {{1.0f, 90, 130}, {3.0f, 50, 170}, {1.5f, 80, 140}};
  for (const SquareCase& c : cases) {
    const Trace t = compute(square, c.amplitude, 2.0f);
    for (int i = 0; i < 319; ++i) {
      // At frequency 2 the table index advances by two per column, so each half of the table
      // covers 80 columns.
      const int want = (i / 80) % 2 == 0 ? c.low : c.high;  // 0-79, 160-239 low; 80-159, 240-318 high
      EXPECT_EQ(t.yAxis[i], want) << "amplitude " << c.amplitude << " column " << i;
    }
  }
}

TEST(Trace, FractionalFrequencyTruncatesTheIndex) {
  // The product is cut, not rounded: column 3 gives 7.5 and so index 7.
  const int want[] = {0, 2, 5, 7, 10, 12, 15, 17};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(screens::tableIndex(i, 2.5f), want[i]) << "column " << i;
  // Past the table's end the index wraps: 3180 less nine turns of 320 leaves 300.
  EXPECT_EQ(screens::tableIndex(318, 10.0f), 3180 % 320);
  // The ramp shows the index: tri at 2.5 Hz, amplitude 3.
  const Trace t = compute(tri, 3.0f, 2.5f);
  // tri[7] is about -0.956, so the offset is -57.4, cut to -57, and the row is 53.
  EXPECT_EQ(t.yAxis[3], static_cast<int>(tri[7] * 3.0f * 20.0f) + 110);
}

struct FlatCase {
  const char* name;
  const float* wave;
  float amplitude;
  float frequency;
  int row;
};

TEST(Trace, FlatLines) {
  // Frequency 0 or NaN keeps every column on sample 0, so square and tri sit at -1 times the
  // amplitude: square at 2 gives 110 - 40 = 70. An amplitude of 0 or NaN gives no offset, hence
  // row 110.
  const FlatCase cases[] = {
      {"sine f=0", sine, 1.0f, 0.0f, 110},    {"square f=0", square, 1.0f, 0.0f, 90},
      {"tri f=0 A=1.5", tri, 1.5f, 0.0f, 80}, {"square f=NaN", square, 2.0f, kNaN, 70},
      {"sine f=NaN", sine, 3.0f, kNaN, 110},  {"square A=0", square, 0.0f, 3.0f, 110},
      {"tri A=NaN", tri, kNaN, 2.0f, 110},    {"square A=NaN f=NaN", square, kNaN, kNaN, 110},
  };
  for (const FlatCase& c : cases) {
    const Trace t = compute(c.wave, c.amplitude, c.frequency);
    for (int i = 0; i < 319; ++i) {
      ASSERT_EQ(t.yAxis[i], c.row) << c.name << " column " << i;
      ASSERT_EQ(t.yAxisZoomed[i], c.row) << c.name << " column " << i;
    }
  }
}

TEST(Trace, ZoomStretchesTheLeftPart) {
  for (short zoom : {1, 2, 4, 8, 16}) {
    const Trace t = compute(sine, 2.0f, 3.0f, zoom);
    const Trace plain = compute(sine, 2.0f, 3.0f, 1);
    for (int j = 0; j < 319; ++j) {
      ASSERT_EQ(t.yAxis[j], plain.yAxis[j]) << "zoom never changes the computed rows";
      // Integer division repeats each computed row over zoom neighbouring columns, starting from
      // the left edge.
      ASSERT_EQ(t.yAxisZoomed[j], plain.yAxis[j / zoom]) << "zoom " << zoom << " column " << j;
    }
  }
  const Trace t = compute(sine, 1.0f, 1.0f, 16);
  EXPECT_EQ(t.yAxisZoomed[15], t.yAxis[0]);
  EXPECT_EQ(t.yAxisZoomed[16], t.yAxis[1]);
  EXPECT_EQ(t.yAxisZoomed[304], t.yAxis[19]);
  // At zoom 16 the last block is cut short: columns 304 to 318 all show column 19.
  EXPECT_EQ(t.yAxisZoomed[318], t.yAxis[19]);
}

TEST(Trace, ArrayEndIsNeverWritten) {
  Trace t;
  // The marker -7 cannot be mistaken for a computed row, since this square wave yields only 90 and
  // 130. Frequency 10 also makes the index wrap several times during the run.
  t.yAxis[319] = -7;
  t.yAxisZoomed[319] = -7;
  screens::computeTrace(square, 1.0f, 10.0f, 1, t.yAxis, t.yAxisZoomed);
  EXPECT_EQ(t.yAxis[319], -7);
  EXPECT_EQ(t.yAxisZoomed[319], -7);
}

TEST(Zoom, DoublesToSixteenAndHalvesToOne) {
  short z = 1;
  for (short want : {2, 4, 8, 16, 16, 16}) {
    z = screens::zoomedIn(z);
    EXPECT_EQ(z, want);
  }
  // z carries over from the loop above, so halving starts at 16. The repeated last value shows
  // that zooming out stops at 1.
  for (short want : {8, 4, 2, 1, 1}) {
    z = screens::zoomedOut(z);
    EXPECT_EQ(z, want);
  }
}

TEST(Trace, TableChoiceFollowsTheCode) {
  // These compare addresses, not contents, so a copy of a table would not pass.
  EXPECT_EQ(screens::tableFor('n'), sine);
  EXPECT_EQ(screens::tableFor('s'), square);
  EXPECT_EQ(screens::tableFor('t'), tri);
}

}  // namespace
