// The screens' drawing helpers: makeRect's box and centred caption,
// clr_scrn_total and clear_screen_grid.
#include <gtest/gtest.h>

#include <string>

#include "InitializeFunctions/InitializeFunctions.h"
#include "framebuffer_display.h"

namespace {

using framebuffer::Op;

// Painted over the whole frame before drawing, so a pixel still holding it was never written;
// black could not show that, because the clearing helpers paint black themselves.
constexpr std::uint16_t kMarker = 0x1234;  // a colour none of the helpers uses
constexpr std::uint16_t kBlack = 0x0000;
constexpr std::uint16_t kWhite = 0xFFFF;
// RGB565 keeps the top 5, 6 and 5 bits of each channel: 0xB2, 0x22, 0x22 become 22, 8 and 4, which
// pack to 0xB104.
constexpr std::uint16_t kCaptionRed = 0xB104;  // 0xB22222
constexpr std::uint16_t kGrey = 0x6B4D;        // 0x696969

// Runs each helper against an in-memory display whose pixels and recorded driver calls can both be
// inspected. The helpers draw through the global sContext, so it is set up anew for each test and
// no font or foreground carries over.
class ScreenHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    framebuffer::Reset(kMarker);
    GrContextInit(&sContext, &g_sKentec320x240x16_SSD2119);
  }
  void TearDown() override {
    for (const std::string& violation : framebuffer::Violations()) {
      ADD_FAILURE() << "display contract broken: " << violation;
    }
  }
  // What makeRect must draw: the box, then the text at (x, y), drawn here
  // with the library directly.
  static framebuffer::Picture Expected(const tRectangle& box, std::uint16_t fill, const char* text,
                                       std::int32_t x, std::int32_t y) {
    // Wipes the frame on entry and again before returning, so a test must call this before the
    // helper it checks; calling it afterwards would erase the helper's picture. The local context
    // leaves sContext alone.
    framebuffer::Reset(kMarker);
    tContext context;
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
    // Written straight into the context without colour translation, so `fill` must already be an
    // RGB565 value such as kCaptionRed, not 0xB22222.
    context.ui32Foreground = fill;
    GrRectFill(&context, &box);
    GrContextFontSet(&context, &g_sFontCm14);
    context.ui32Foreground = kWhite;
    // Length -1 draws up to the terminator, and false leaves the background unpainted, so the box
    // colour shows between the strokes.
    GrStringDraw(&context, text, -1, x, y, false);
    framebuffer::Picture picture = framebuffer::Snapshot();
    framebuffer::Reset(kMarker);
    return picture;
  }
  static std::int32_t Cm14Width(const std::string& text) {
    tContext context;
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
    GrContextFontSet(&context, &g_sFontCm14);
    return GrStringWidthGet(&context, text.c_str(), -1);
  }
};

TEST_F(ScreenHelpers, ScreenCodeStartsAtHome) { EXPECT_EQ(screenChar, 'a'); }

TEST_F(ScreenHelpers, MakeRectCentresTheCaption) {
  struct Case {
    tRectangle box;
    const char* text;
    std::int32_t centreX;  // (minX + maxX) / 2, truncated toward zero
    std::int32_t y;        // (minY + maxY) / 2 - 5
  };
  const Case cases[] = {
      {{0, 0, 319, 29}, "FUNCTION GENERATOR", 159, 9},
      {{0, 195, 319, 239}, "Home", 159, 217 - 5},
      {{100, 40, 201, 61}, "Freq:2.0Hz", 150, 50 - 5},
      {{-21, 50, 0, 69}, "SIN wave", -10, 59 - 5},  // -21 / 2 truncates toward zero, not to -11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::int32_t w = Cm14Width(c.text);
    const framebuffer::Picture want = Expected(c.box, kCaptionRed, c.text, c.centreX - w / 2, c.y);
    // Zeroed so that the coordinates checked below can only have come from makeRect.
    tRectangle stored{};
    makeRect(&stored, c.box.i16XMin, c.box.i16YMin, c.box.i16XMax, c.box.i16YMax, 0xB22222, c.text);
    EXPECT_EQ(framebuffer::CompareWith(want, std::string("makeRect_") + c.text), 0u);
    EXPECT_EQ(stored.i16XMin, c.box.i16XMin);
    EXPECT_EQ(stored.i16YMin, c.box.i16YMin);
    EXPECT_EQ(stored.i16XMax, c.box.i16XMax);
    EXPECT_EQ(stored.i16YMax, c.box.i16YMax);
    EXPECT_EQ(sContext.psFont, &g_sFontCm14);
    // A count of one relies on the Reset at the end of Expected having dropped its own fill and
    // those of earlier cases.
    const auto fills = framebuffer::CallsOf(Op::RectFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].value, kCaptionRed);
    EXPECT_TRUE(framebuffer::CallsOf(Op::Flush).empty()) << "makeRect does not flush";
  }
}

TEST_F(ScreenHelpers, MakeRectWithAnOddTextWidthStartsHalfAPixelLeft) {
  // Build a caption exactly 101 pixels wide out of the font's own glyphs.
  std::string text;
  // For each pair of glyphs, repeats `fill` as long as one more still leaves room for `last`
  // within 101 pixels, then tests for an exact fit. The break leaves only the inner loop; the
  // outer condition then ends the search.
  for (char fill = 'A'; fill <= 'z' && Cm14Width(text) != 101; ++fill) {
    for (char last = ' '; last <= '~'; ++last) {
      std::string candidate;
      while (Cm14Width(candidate + fill + last) <= 101) candidate += fill;
      if (Cm14Width(candidate + last) == 101) {
        text = candidate + last;
        break;
      }
    }
  }
  ASSERT_EQ(Cm14Width(text), 101) << "no 101-pixel caption found";
  // The centre is (0 + 319) / 2 = 159 and 101 / 2 truncates to 50, so the text starts at 109,
  // where exact centring in 320 columns would give 109.5.
  const framebuffer::Picture want = Expected({0, 100, 319, 129}, kCaptionRed, text.c_str(), 109, 114 - 5);
  makeRect(&FuncGenRect, 0, 100, 319, 129, 0xB22222, text.c_str());
  EXPECT_EQ(framebuffer::CompareWith(want, "makeRect_width_101"), 0u);
}

TEST_F(ScreenHelpers, MakeRectWithAnEmptyStringOnlyFillsTheBox) {
  tRectangle box{};
  makeRect(&box, 10, 20, 59, 39, 0x1E90FF, "");
  // Any text output would be recorded as some other operation, so only the fill and its colour
  // lookup may appear.
  for (const framebuffer::Call& call : framebuffer::Calls()) {
    EXPECT_TRUE(call.op == Op::RectFill || call.op == Op::ColorTranslate) << static_cast<int>(call.op);
  }
  for (int y = 0; y < framebuffer::kHeight; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      // Both corners belong to the box: columns 10 to 59 and rows 20 to 39 make 50 by 20 pixels.
      const bool inBox = x >= 10 && x <= 59 && y >= 20 && y <= 39;
      ASSERT_EQ(framebuffer::PixelAt(x, y), inBox ? framebuffer::Translate(0x1E90FF) : kMarker)
          << "(" << x << ", " << y << ")";
    }
  }
}

TEST_F(ScreenHelpers, MakeRectCaptionWiderThanItsBoxSpillsBothWays) {
  tRectangle box{};
  makeRect(&box, 150, 100, 169, 119, 0xB22222, "FUNCTION GENERATOR");
  int left = 0, right = 0;
  for (int y = 100; y <= 119; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      if (framebuffer::PixelAt(x, y) != kWhite) continue;
      left += x < 150;
      right += x > 169;
    }
  }
  EXPECT_GT(left, 10);
  EXPECT_GT(right, 10);
  // The caption starts at row (100 + 119) / 2 - 5 = 104, so only a box drawn too large could reach
  // this pixel just off its corner.
  EXPECT_EQ(framebuffer::PixelAt(149, 99), kMarker) << "only text spills, not the box";
}

TEST_F(ScreenHelpers, ClearScreenTotalBlacksEverythingThenFlushes) {
  makeRect(&FuncGenRect, 0, 0, 319, 29, 0xB22222, "FUNCTION GENERATOR");
  // Forgets the calls made by makeRect, so the counts below cover clr_scrn_total alone.
  framebuffer::ClearCalls();
  clr_scrn_total();
  for (int y = 0; y < framebuffer::kHeight; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      ASSERT_EQ(framebuffer::PixelAt(x, y), kBlack) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(sRect.i16XMin, 0);
  EXPECT_EQ(sRect.i16YMin, 0);
  EXPECT_EQ(sRect.i16XMax, 319);
  EXPECT_EQ(sRect.i16YMax, 239);
  const auto& calls = framebuffer::Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, Op::Flush);
  EXPECT_EQ(framebuffer::CallsOf(Op::Flush).size(), 1u);
  EXPECT_EQ(framebuffer::CallsOf(Op::RectFill).size(), 1u);
}

TEST_F(ScreenHelpers, ClearScreenGridDrawsTheGridInOrder) {
  clear_screen_grid();
  for (int y = 0; y < framebuffer::kHeight; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      std::uint16_t want = kMarker;
      // Rows outside 35 to 194 must keep the marker, since the helper may not disturb what is
      // drawn above and below the plot. The last grid row is the area's bottom edge, 59 rows below
      // the one before instead of 50.
      if (y >= 35 && y <= 194) {
        const bool gridRow = y == 35 || y == 85 || y == 135 || y == 194;
        const bool gridColumn = x == 79 || x == 159 || x == 239;
        want = (gridRow || gridColumn) ? kGrey : kBlack;
      }
      ASSERT_EQ(framebuffer::PixelAt(x, y), want) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(waveRect.i16XMin, 0);
  EXPECT_EQ(waveRect.i16YMin, 35);
  EXPECT_EQ(waveRect.i16XMax, 319);
  EXPECT_EQ(waveRect.i16YMax, 194);
  std::vector<std::string> order;
  // Pixels alone cannot show the order in which the lines were drawn, so it is rebuilt from the
  // recorded calls. The fill has to come first or it would erase the lines; operations other than
  // fills and lines are skipped.
  for (const framebuffer::Call& call : framebuffer::Calls()) {
    if (call.op == Op::RectFill) order.push_back("fill");
    if (call.op == Op::LineDrawV) order.push_back("x" + std::to_string(call.x1));
    if (call.op == Op::LineDrawH) order.push_back("y" + std::to_string(call.y1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fill", "x159", "x79", "x239", "y35", "y85", "y135", "y194"}));
  EXPECT_TRUE(framebuffer::CallsOf(Op::Flush).empty());
  EXPECT_EQ(sContext.ui32Foreground, kGrey) << "the foreground is left grey";
}

}  // namespace
