// Fonts and text: metrics, widths, where glyph pixels land, the draw calls
// used for them, and clipping.
#include <gtest/gtest.h>

#include <string>

#include "framebuffer_display.h"
#include "grlib/grlib.h"

namespace {

using framebuffer::Op;

// Runs every text test once for each font in the table, drawing in one ink colour on a plain paper
// colour and then reading back the pixels and the recorded driver calls. Metrics and widths are
// checked first, and the drawing tests build on them: expected positions come from the measured
// width, height and baseline. Where no formula gives the picture, a reference is drawn with the
// same library in a simpler way, such as glyph by glyph or wholly on screen, and compared. The
// context belongs to the fixture, so a clip region or background set in one test does not reach
// the next.
constexpr std::uint16_t kPaper = framebuffer::Translate(0x1E90FF);
constexpr std::uint16_t kInk = framebuffer::Translate(0xFFFFFF);

struct FontCase {
  // Becomes part of the test name and of the comparison names, so it has to be unique and made of
  // letters, digits or underscores.
  const char* name;
  const tFont* font;
  std::int32_t height;
  // Counted in rows from the top of the cell: a letter without a descender has its lowest ink in
  // row top + baseline - 1.
  std::int32_t baseline;
};

const FontCase kFonts[] = {{"Cm14", &g_sFontCm14, 14, 11}, {"Cm20", &g_sFontCm20, 22, 17}};

class TextTest : public ::testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override {
    framebuffer::Reset(kPaper);
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
    GrContextFontSet(&context, GetParam().font);
    // Written after the context is set up, and as a display-format value, so the pixels read back
    // can be compared with kInk directly.
    context.ui32Foreground = kInk;
  }
  void TearDown() override {
    for (const std::string& violation : framebuffer::Violations()) {
      ADD_FAILURE() << "display contract broken: " << violation;
    }
  }
  std::int32_t Width(const std::string& text) { return GrStringWidthGet(&context, text.c_str(), -1); }
  // Rows [first, last] of ink in the area, -1 when there is none.
  static std::pair<int, int> InkRows(int x1, int x2) {
    // The first row with ink is kept and the last is overwritten by every later one. One ink pixel
    // settles a row, so the scan of that row stops there. Columns are limited to the screen, so a
    // window may reach past its edges.
    int first = -1, last = -1;
    for (int y = 0; y < framebuffer::kHeight; ++y) {
      for (int x = std::max(x1, 0); x <= std::min(x2, framebuffer::kWidth - 1); ++x) {
        if (framebuffer::PixelAt(x, y) == kInk) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    return {first, last};
  }
  tContext context{};
};

TEST_P(TextTest, HeightAndBaseline) {
  EXPECT_EQ(GrFontHeightGet(GetParam().font), GetParam().height);
  EXPECT_EQ(GrFontBaselineGet(GetParam().font), GetParam().baseline);
}

TEST_P(TextTest, WidthsAddUpAndRespectTheLength) {
  EXPECT_EQ(Width(""), 0);
  std::string all;
  std::int32_t sum = 0;
  for (char c = ' '; c <= '~'; ++c) {
    const std::int32_t w = Width(std::string(1, c));
    EXPECT_GT(w, 0) << "'" << c << "'";
    // A loose upper bound, 28 pixels for Cm14 and 44 for Cm20, that catches a misread glyph width.
    EXPECT_LT(w, GetParam().height * 2) << "'" << c << "'";
    sum += w;
    all += c;
  }
  // The whole string is as wide as its characters together, so there is no kerning, and callers
  // may add up widths to place text.
  EXPECT_EQ(Width(all), sum);
  EXPECT_EQ(GrStringWidthGet(&context, "FUNCTION", 3), Width("FUN"));
  // A length beyond the end of the string stops at the terminator.
  EXPECT_EQ(GrStringWidthGet(&context, "AB", 10), Width("AB"));
  EXPECT_EQ(GrStringWidthGet(&context, "AB", 0), 0);
  // Computer Modern's figures share one width, and its letters are proportional.
  for (char d = '1'; d <= '9'; ++d) {
    EXPECT_EQ(Width(std::string(1, d)), Width("0")) << d;
  }
  EXPECT_GT(Width("m"), Width("i"));
  EXPECT_GT(Width("W"), Width("l"));
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the b would become part of the escape after \x.
  EXPECT_EQ(Width("a\x01\x7F\xC3"
                  "b"),
            Width("ab"))
      << "characters outside the font have no width";
}

TEST_P(TextTest, GlyphsStandOnTheBaselineAndDescendBelowIt) {
  const std::int32_t top = 50;
  const char* const flat[] = {"H", "E", "x", "n", "1", "."};
  const char* const descending[] = {"g", "p", "y", "q"};
  for (const char* text : flat) {
    framebuffer::Reset(kPaper);
    GrStringDraw(&context, text, -1, 100, top, false);
    const auto rows = InkRows(90, 130);
    // With the cell at row 50, the lowest ink is in row 50 + 11 - 1 = 60 for Cm14 and in row 66
    // for Cm20.
    EXPECT_EQ(rows.second, top + GetParam().baseline - 1) << "lowest ink row of '" << text << "'";
    EXPECT_GE(rows.first, top) << text;
  }
  for (const char* text : descending) {
    framebuffer::Reset(kPaper);
    GrStringDraw(&context, text, -1, 100, top, false);
    const auto rows = InkRows(90, 130);
    // Row top + baseline is the first one below the baseline, so a descender must reach at least
    // the second. For Cm14 that leaves rows 62 and 63, the end of the 14-row cell.
    EXPECT_GT(rows.second, top + GetParam().baseline) << text;
    EXPECT_LT(rows.second, top + GetParam().height) << text;
  }
}

TEST_P(TextTest, DrawsOnlyGlyphPixelsThroughRunsAndSinglePixels) {
  const std::string text = "Freq:2.0Hz gjW|";
  const std::int32_t x = 20, y = 30;
  GrStringDraw(&context, text.c_str(), -1, x, y, false);
  int ink = 0;
  for (int py = 0; py < framebuffer::kHeight; ++py) {
    for (int px = 0; px < framebuffer::kWidth; ++px) {
      const std::uint16_t c = framebuffer::PixelAt(px, py);
      ASSERT_TRUE(c == kInk || c == kPaper) << "pixel (" << px << ", " << py << ")";
      if (c != kInk) continue;
      ++ink;
      EXPECT_TRUE(py >= y && py < y + GetParam().height) << "ink outside the cell rows at y " << py;
      // Glyphs may overhang their advance width a little, hence the two pixels of slack on both
      // sides.
      EXPECT_TRUE(px >= x - 2 && px < x + Width(text) + 2) << "ink far outside the text at x " << px;
    }
  }
  // Keeps a blank or nearly blank drawing from passing: 15 characters need more than 150 ink
  // pixels.
  EXPECT_GT(ink, 10 * static_cast<int>(text.size()));
  int drawn = 0;
  for (const framebuffer::Call& call : framebuffer::Calls()) {
    ASSERT_TRUE(call.op == Op::LineDrawH || call.op == Op::PixelDraw) << "op " << static_cast<int>(call.op);
    EXPECT_EQ(call.value, kInk);
    if (call.op == Op::LineDrawH) {
      EXPECT_GT(call.x2, call.x1) << "a one-pixel run goes through PixelDraw";
    }
    // Run ends are inclusive, so a run from 5 to 8 counts 4 and a single pixel counts 1.
    drawn += call.x2 - call.x1 + 1;
  }
  // A pixel drawn twice would count twice here but once in the frame, making drawn larger than
  // ink.
  EXPECT_EQ(drawn, ink) << "every glyph pixel is drawn exactly once";
}

TEST_P(TextTest, StringIsItsGlyphsSideBySide) {
  const std::string text = "Amp:1.0V";
  GrStringDraw(&context, text.c_str(), -1, 40, 60, false);
  const framebuffer::Picture whole = framebuffer::Snapshot();
  framebuffer::Reset(kPaper);
  std::int32_t pen = 40;
  for (char c : text) {
    const std::string one(1, c);
    GrStringDraw(&context, one.c_str(), -1, pen, 60, false);
    // The pen moves by the measured width alone, so a match proves that drawing advances by the
    // same widths that measuring reports.
    pen += Width(one);
  }
  EXPECT_EQ(framebuffer::CompareWith(whole, std::string("glyphs_side_by_side_") + GetParam().name), 0u);

  framebuffer::Reset(kPaper);
  GrStringDraw(&context, "Amp", -1, 40, 60, false);
  const framebuffer::Picture prefix = framebuffer::Snapshot();
  framebuffer::Reset(kPaper);
  // The limit must stop the drawing after the third character, exactly as if the string ended
  // there.
  GrStringDraw(&context, "Amp:1.0V", 3, 40, 60, false);
  EXPECT_EQ(framebuffer::CompareWith(prefix, std::string("length_limit_") + GetParam().name), 0u);
}

TEST_P(TextTest, ClipsToTheClipRegion) {
  struct ClipCase {
    tRectangle clip;
    std::int32_t x, y;
  };
  const std::int32_t h = GetParam().height;
  const ClipCase cases[] = {
      {{0, 0, 319, 239}, -25, 5},            // starts left of the screen
      {{0, 0, 319, 239}, 300, 239 - h / 2},  // runs off the right and the bottom
      {{0, 0, 319, 239}, 10, -h / 2},        // starts above the screen
      {{53, 102, 71, 106}, 40, 100},         // a narrow window through the middle of the glyphs
      {{0, 0, 319, 239}, 400, 100},          // wholly off screen
  };
  const std::string text = "WAVE gy|#";
  // Reference: the text wholly on screen at (kRefX, kRefY), unclipped.
  constexpr int kRefX = 10, kRefY = 100;
  GrStringDraw(&context, text.c_str(), -1, kRefX, kRefY, false);
  const framebuffer::Picture reference = framebuffer::Snapshot();
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text at (" << c.x << ", " << c.y << ") clip x " << c.clip.i16XMin
                                    << ".." << c.clip.i16XMax << " y " << c.clip.i16YMin << ".."
                                    << c.clip.i16YMax);
    framebuffer::Reset(kPaper);
    // Stays in the context after the case, so every case has to set its own region before drawing.
    context.sClipRegion = c.clip;
    GrStringDraw(&context, text.c_str(), -1, c.x, c.y, false);
    EXPECT_TRUE(framebuffer::Violations().empty());
    for (int y = 0; y < framebuffer::kHeight; ++y) {
      for (int x = 0; x < framebuffer::kWidth; ++x) {
        const bool inClip =
            x >= c.clip.i16XMin && x <= c.clip.i16XMax && y >= c.clip.i16YMin && y <= c.clip.i16YMax;
        // Moves a screen position back into the reference. For text at (-25, 5), screen pixel (0,
        // 5) maps to (0 + 25 + 10, 5 - 5 + 100) = (35, 100).
        const int rx = x - c.x + kRefX, ry = y - c.y + kRefY;
        // Positions that fall outside the reference count as paper, which also keeps the index in
        // range. For text at x 400 even column 319 maps to -71, so the whole screen must stay
        // paper.
        const bool inReference = rx >= 0 && rx < framebuffer::kWidth && ry >= 0 && ry < framebuffer::kHeight;
        const std::uint16_t want = inClip && inReference
                                       ? reference[static_cast<std::size_t>(ry) * framebuffer::kWidth + rx]
                                       : kPaper;
        ASSERT_EQ(framebuffer::PixelAt(x, y), want) << "at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_P(TextTest, OpaqueTextFillsItsCellWithTheBackground) {
  const std::uint16_t background = framebuffer::Translate(0x8B0000);
  context.ui32Background = background;
  GrStringDraw(&context, "Home", -1, 30, 40, true);
  const std::int32_t w = Width("Home");
  int ink = 0;
  for (int y = 0; y < framebuffer::kHeight; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      // The right and bottom limits are exclusive: the cell is exactly the measured width by the
      // font height, and opaque text may not change a pixel beyond it.
      const bool inCell = x >= 30 && x < 30 + w && y >= 40 && y < 40 + GetParam().height;
      const std::uint16_t c = framebuffer::PixelAt(x, y);
      if (!inCell) {
        ASSERT_EQ(c, kPaper) << "(" << x << ", " << y << ")";
      } else {
        ASSERT_TRUE(c == background || c == kInk) << "(" << x << ", " << y << ")";
        ink += c == kInk;
      }
    }
  }
  // A cell filled with background and no text would pass the checks above.
  EXPECT_GT(ink, 20);
}

// The generator supplies the suffix, so a failure names the font instead of a table index.
INSTANTIATE_TEST_SUITE_P(Fonts, TextTest, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return info.param.name; });

}  // namespace
