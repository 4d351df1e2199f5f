// Rectangles and lines: ordering of the ends and clipping to the clip region.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framebuffer_display.h"
#include "grlib/grlib.h"

namespace {

using framebuffer::Op;

// Gives each test a blank screen and a context drawing in red, and turns any breach of the
// display's calling rules into a failure, even in tests that never look for one.
class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framebuffer::Reset();
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
    // The context holds the display's own colour value, not 24-bit RGB, so the translated constant
    // is stored directly and can be compared with pixels as it is.
    context.ui32Foreground = kRed;
    // Comes last so that nothing logged during set-up remains; tests that expect no drawing assert
    // that the whole call log is empty.
    framebuffer::ClearCalls();
  }
  void TearDown() override {
    for (const std::string& violation : framebuffer::Violations()) {
      ADD_FAILURE() << "display contract broken: " << violation;
    }
  }
  // Pixels of the given colour inside the rectangle, and outside it.
  static int CountInside(int x1, int y1, int x2, int y2, std::uint16_t colour, int* outside) {
    // Scans the whole screen with inclusive bounds. The outside count catches stray pixels that
    // the inside count alone would miss; the pointer is written unconditionally and must not be
    // null.
    int inside = 0;
    *outside = 0;
    for (int y = 0; y < framebuffer::kHeight; ++y) {
      for (int x = 0; x < framebuffer::kWidth; ++x) {
        if (framebuffer::PixelAt(x, y) != colour) continue;
        const bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
        (in ? inside : *outside)++;
      }
    }
    return inside;
  }
  static constexpr std::uint16_t kRed = framebuffer::Translate(0xFF0000);
  tContext context{};
};

TEST_F(DrawTest, ContextInitCoversTheDisplay) {
  tContext fresh;
  // A non-zero pattern in every byte exposes a field that the initialiser leaves untouched; zeroed
  // memory would hide a missed colour or font.
  std::memset(&fresh, 0x5A, sizeof fresh);
  GrContextInit(&fresh, &g_sKentec320x240x16_SSD2119);
  EXPECT_EQ(fresh.i32Size, static_cast<std::int32_t>(sizeof(tContext)));
  EXPECT_EQ(fresh.psDisplay, &g_sKentec320x240x16_SSD2119);
  EXPECT_EQ(fresh.sClipRegion.i16XMin, 0);
  EXPECT_EQ(fresh.sClipRegion.i16YMin, 0);
  EXPECT_EQ(fresh.sClipRegion.i16XMax, 319);
  EXPECT_EQ(fresh.sClipRegion.i16YMax, 239);
  EXPECT_EQ(fresh.ui32Foreground, 0u);
  EXPECT_EQ(fresh.ui32Background, 0u);
  EXPECT_EQ(fresh.psFont, nullptr);
}

// When drawn is false the expected rectangle is ignored, so those rows leave it empty.
struct RectCase {
  const char* name;
  tRectangle rect;
  bool drawn;
  tRectangle expected;  // what reaches the display
};

// Uses WithParamInterface because DrawTest already derives from testing::Test; TestWithParam would
// bring in a second copy of that base.
class RectFillClip : public DrawTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RectFillClip, OrdersClipsAndFills) {
  const RectCase& c = GetParam();
  // The clip is smaller than the screen on all four sides, so clipping to the display size alone
  // would fail. Its edges are inclusive: a full fill covers 91 * 181 = 16,471 pixels.
  context.sClipRegion = {10, 20, 100, 200};
  GrRectFill(&context, &c.rect);
  const auto fills = framebuffer::CallsOf(Op::RectFill);
  if (!c.drawn) {
    // Checks the whole log rather than just the fills, so a rejected rectangle may not reach the
    // display through another operation either.
    EXPECT_TRUE(framebuffer::Calls().empty()) << c.name;
    return;
  }
  ASSERT_EQ(fills.size(), 1u) << c.name;
  EXPECT_EQ(fills[0].x1, c.expected.i16XMin);
  EXPECT_EQ(fills[0].y1, c.expected.i16YMin);
  EXPECT_EQ(fills[0].x2, c.expected.i16XMax);
  EXPECT_EQ(fills[0].y2, c.expected.i16YMax);
  EXPECT_EQ(fills[0].value, kRed);
  int outside = 0;
  // The logged call shows what was asked for, the pixels what was drawn. For {12, 22, 30, 40} both
  // sides come to 19 * 19 = 361.
  const int inside = CountInside(c.expected.i16XMin, c.expected.i16YMin, c.expected.i16XMax,
                                 c.expected.i16YMax, kRed, &outside);
  EXPECT_EQ(inside,
            (c.expected.i16XMax - c.expected.i16XMin + 1) * (c.expected.i16YMax - c.expected.i16YMin + 1));
  EXPECT_EQ(outside, 0);
}

// The rejected rows sit just past an edge: x ends at 9 where the clip begins at 10, and y begins
// at 201 where it ends at 200. Touching the corner at (100, 200) still draws one pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectFillClip,
    ::testing::Values(RectCase{"inside", {12, 22, 30, 40}, true, {12, 22, 30, 40}},
                      RectCase{"reversed corners", {30, 40, 12, 22}, true, {12, 22, 30, 40}},
                      RectCase{"single pixel", {50, 60, 50, 60}, true, {50, 60, 50, 60}},
                      RectCase{"over every edge", {-5, -7, 400, 300}, true, {10, 20, 100, 200}},
                      RectCase{"reversed and over the edges", {400, 300, -5, -7}, true, {10, 20, 100, 200}},
                      RectCase{"touches the clip corner", {100, 200, 150, 230}, true, {100, 200, 100, 200}},
                      RectCase{"left of the clip", {0, 30, 9, 40}, false, {}},
                      RectCase{"below the clip", {20, 201, 30, 239}, false, {}},
                      RectCase{"wholly off screen", {-100, -50, -1, -1}, false, {}}),
    [](const ::testing::TestParamInfo<RectCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in parameter names, so spaces are
      // replaced. Names must also stay unique within the suite.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

struct LineCase {
  // The fixed coordinate is y for horizontal lines and x for vertical ones; first and last count
  // only when drawn is true.
  std::int32_t a1, a2, at;  // ends and the fixed coordinate
  bool drawn;
  std::int32_t first, last;
};

TEST_F(DrawTest, HorizontalLinesOrderAndClip) {
  context.sClipRegion = {10, 20, 100, 200};
  // Lines at y 20 and 200 lie on the clip's inclusive edges and are drawn; 19 and 201 are one
  // pixel out. From 319 to 0 the ends are swapped and then cut to 10..100.
  const LineCase cases[] = {
      {15, 30, 50, true, 15, 30},   {30, 15, 50, true, 15, 30}, {0, 319, 20, true, 10, 100},
      {319, 0, 200, true, 10, 100}, {40, 40, 60, true, 40, 40}, {0, 9, 50, false, 0, 0},
      {101, 300, 50, false, 0, 0},  {20, 30, 19, false, 0, 0},  {20, 30, 201, false, 0, 0},
  };
  for (const LineCase& c : cases) {
    // Clears both the pixels and the call log, since every case expects exactly one call or none.
    // The clip lives in the context and is unaffected.
    framebuffer::Reset();
    GrLineDrawH(&context, c.a1, c.a2, c.at);
    const auto lines = framebuffer::CallsOf(Op::LineDrawH);
    SCOPED_TRACE(testing::Message() << "x " << c.a1 << ".." << c.a2 << " y " << c.at);
    if (!c.drawn) {
      EXPECT_TRUE(framebuffer::Calls().empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x1, c.first);
    EXPECT_EQ(lines[0].x2, c.last);
    EXPECT_EQ(lines[0].y1, c.at);
    int outside = 0;
    EXPECT_EQ(CountInside(c.first, c.at, c.last, c.at, kRed, &outside), c.last - c.first + 1);
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(DrawTest, VerticalLinesOrderAndClip) {
  context.sClipRegion = {10, 20, 100, 200};
  // The same rules with the axes exchanged: -10..500 at x 10 is cut to 20..200, which is 181
  // pixels, while x 9 and 101 miss the clip.
  const LineCase cases[] = {
      {25, 60, 50, true, 25, 60},   {60, 25, 50, true, 25, 60}, {-10, 500, 10, true, 20, 200},
      {239, 0, 100, true, 20, 200}, {90, 90, 60, true, 90, 90}, {0, 19, 50, false, 0, 0},
      {201, 239, 50, false, 0, 0},  {30, 40, 9, false, 0, 0},   {30, 40, 101, false, 0, 0},
  };
  for (const LineCase& c : cases) {
    framebuffer::Reset();
    // The fixed x comes before the two y ends here, whereas the horizontal call takes its fixed y
    // last.
    GrLineDrawV(&context, c.at, c.a1, c.a2);
    const auto lines = framebuffer::CallsOf(Op::LineDrawV);
    SCOPED_TRACE(testing::Message() << "x " << c.at << " y " << c.a1 << ".." << c.a2);
    if (!c.drawn) {
      EXPECT_TRUE(framebuffer::Calls().empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].y1, c.first);
    EXPECT_EQ(lines[0].y2, c.last);
    EXPECT_EQ(lines[0].x1, c.at);
    int outside = 0;
    EXPECT_EQ(CountInside(c.at, c.first, c.at, c.last, kRed, &outside), c.last - c.first + 1);
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
