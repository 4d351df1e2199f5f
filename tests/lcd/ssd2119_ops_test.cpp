// The SSD2119 word traffic of every drawing operation, recorded through a
// sink, and its effect on a small model of the controller's display memory.
#include "lcd_tools/ssd2119_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// One 16-bit transfer on the display bus; `data` tells a register value or pixel from a register
// index. The defaulted equality lets whole recordings be compared with a single EXPECT_EQ.
struct Word {
  bool data;
  std::uint16_t value;
  bool operator==(const Word&) const = default;
};

Word Cmd(std::uint16_t v) { return {false, v}; }
Word Dat(std::uint16_t v) { return {true, v}; }

// GoogleTest finds this by argument-dependent lookup, so a failed comparison lists words as "C:4e"
// or "D:135" instead of raw bytes.
void PrintTo(const Word& w, std::ostream* os) { *os << (w.data ? "D:" : "C:") << std::hex << w.value; }

// A run as the host sinks take it: its words one by one, in order.
template <typename Sink, typename NextWord>
void DataRunWordByWord(Sink& sink, std::int32_t count, NextWord next) {
  // Calls `next` exactly once per word, in order, because a pixel decoder may advance its position
  // on each call. A count of zero or less sends nothing and never calls it.
  for (; count > 0; --count) sink.data(next());
}

// Commands and data go into one vector, so a comparison also checks how they interleave, not just
// their values.
struct RecordingSink {
  std::vector<Word> words;
  void command(std::uint16_t v) { words.push_back(Cmd(v)); }
  void data(std::uint16_t v) { words.push_back(Dat(v)); }
  template <typename NextWord>
  void dataRun(std::int32_t count, NextWord next) {
    // Flattens a run into single data words, so the expected lists hold whether an operation uses
    // `data` or `dataRun`.
    DataRunWordByWord(*this, count, next);
  }
};

std::vector<Word> Pixels(std::size_t count, std::uint16_t value) {
  return std::vector<Word>(count, Dat(value));
}

std::vector<Word> Concat(std::vector<Word> a, const std::vector<Word>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ColorTranslate, KeepsTopBitsOfEachChannelAndIgnoresBitsAbove23) {
  struct Case {
    std::uint32_t rgb;
    std::uint32_t device;
  };
  // Red keeps 5 bits, green 6 and blue 5. For 0xB22222: 0xB2 >> 3 = 22, 0x22 >> 2 = 8, 0x22 >> 3 =
  // 4, which pack to 0xB000 + 0x100 + 4 = 0xB104. In 0x070307 each channel has only bits that are
  // dropped, so it becomes black.
  const Case cases[] = {{0xFFFFFF, 0xFFFF}, {0x000000, 0x0000}, {0xFF0000, 0xF800},   {0x00FF00, 0x07E0},
                        {0x0000FF, 0x001F}, {0xB22222, 0xB104}, {0xFF000000, 0x0000}, {0x070307, 0x0000}};
  for (const Case& c : cases) EXPECT_EQ(ssd2119::ColorTranslate(c.rgb), c.device) << std::hex << c.rgb;
}

TEST(PixelDraw, AddressesMirroredCornersAndSetsNoEntryMode) {
  struct Case {
    std::int32_t x, y;
    std::uint16_t column, line;
  };
  // The panel is addressed rotated by half a turn: column = 319 - x and line = 239 - y. Thus (10,
  // 20) gives 309 = 0x0135 and 219 = 0x00DB.
  const Case cases[] = {{0, 0, 0x013F, 0x00EF}, {319, 239, 0x0000, 0x0000}, {10, 20, 0x0135, 0x00DB}};
  for (const Case& c : cases) {
    RecordingSink sink;
    // The colour has bits set above 15 to show that only the low half, 0x1234, reaches the bus.
    ssd2119::PixelDraw(sink, c.x, c.y, 0xABCD1234);
    const std::vector<Word> expected = {Cmd(0x4E),   Dat(c.column), Cmd(0x4F),
                                        Dat(c.line), Cmd(0x22),     Dat(0x1234)};
    EXPECT_EQ(sink.words, expected) << c.x << "," << c.y;
  }
}

TEST(Lines, SetUpThenOneWordPerPixelBothEndsInclusive) {
  struct Case {
    bool vertical;
    std::int32_t fixed, from, to;
    std::uint16_t entry;
    std::size_t pixels;
  };
  // Each case starts at screen point (10, 20), so one pair of address words serves them all. The
  // entry mode differs only in bit 3, which makes the address counter step along lines instead of
  // columns.
  const Case cases[] = {
      {false, 20, 10, 14, 0x6800, 5},  // horizontal: fixed is y
      {false, 20, 10, 10, 0x6800, 1},
      {false, 20, 10, 9, 0x6800, 0},  // reversed ends: set-up only
      {true, 10, 20, 23, 0x6808, 4},  // vertical: fixed is x
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    if (c.vertical) {
      ssd2119::LineDrawV(sink, c.fixed, c.from, c.to, 0x10F800);
    } else {
      // The fixed coordinate comes last here but first in LineDrawV.
      ssd2119::LineDrawH(sink, c.from, c.to, c.fixed, 0x10F800);
    }
    const std::vector<Word> setup = {Cmd(0x11), Dat(c.entry), Cmd(0x4E), Dat(0x0135),
                                     Cmd(0x4F), Dat(0x00DB),  Cmd(0x22)};
    EXPECT_EQ(sink.words, Concat(setup, Pixels(c.pixels, 0xF800)))
        << c.vertical << " " << c.from << ".." << c.to;
  }
}

TEST(RectFill, NarrowsWindowFillsAndRestoresWholePanel) {
  struct Case {
    tRectangle rect;
    std::uint16_t hStart, hEnd, vWindow, column, line;
    std::size_t pixels;
  };
  // Mirroring swaps the ends of the window: x 10 to 12 becomes columns 307 (0x0133) to 309
  // (0x0135). The vertical word holds the end in its high byte and the start in its low byte, so y
  // 20 to 21 gives 0xDB and 0xDA. Both corners are inclusive, hence 3 * 2 = 6 pixels.
  const Case cases[] = {
      {{10, 20, 12, 21}, 0x0133, 0x0135, 0xDBDA, 0x0135, 0x00DB, 6},
      {{10, 20, 10, 20}, 0x0135, 0x0135, 0xDBDB, 0x0135, 0x00DB, 1},
      {{0, 0, 319, 239}, 0x0000, 0x013F, 0xEF00, 0x013F, 0x00EF, 76800},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    ssd2119::RectFill(sink, c.rect, 0x7E0);
    const std::vector<Word> before = {Cmd(0x11),   Dat(0x6800), Cmd(0x45),      Dat(c.hStart), Cmd(0x46),
                                      Dat(c.hEnd), Cmd(0x44),   Dat(c.vWindow), Cmd(0x4E),     Dat(c.column),
                                      Cmd(0x4F),   Dat(c.line), Cmd(0x22)};
    // The window registers persist, so without these words later drawing would stay confined to
    // the rectangle.
    const std::vector<Word> after = {Cmd(0x45), Dat(0x0000), Cmd(0x46), Dat(0x013F), Cmd(0x44), Dat(0xEF00)};
    EXPECT_EQ(sink.words, Concat(Concat(before, Pixels(c.pixels, 0x07E0)), after)) << c.pixels;
  }
}

// Palette of 16 three-byte entries whose device colour equals the index:
// blue = index << 3, green and red 0.
std::array<std::uint8_t, 48> IndexPalette() {
  std::array<std::uint8_t, 48> p{};
  // Blue is the first byte of an entry and loses its low 3 bits in translation, so i << 3 comes
  // back as i; the largest, 15 << 3 = 120, still fits a byte.
  for (int i = 0; i < 16; ++i) p[3 * i] = static_cast<std::uint8_t>(i << 3);
  return p;
}

// Returns just the pixel values of a run. The check that no command is mixed in is non-fatal, so
// the full list still comes back for comparison.
std::vector<std::uint16_t> RunPixels(std::int32_t x0, std::int32_t count, std::int32_t bpp,
                                     const std::vector<std::uint8_t>& data, const std::uint8_t* palette) {
  RecordingSink sink;
  ssd2119::PixelRunWords(sink, x0, count, bpp, data.data(), palette);
  std::vector<std::uint16_t> out;
  for (const Word& w : sink.words) {
    EXPECT_TRUE(w.data);
    out.push_back(w.value);
  }
  return out;
}

TEST(PixelRun, DecodesEachDepthFromItsStartOffset) {
  const auto palette = IndexPalette();
  // Two 32-bit words; the upper halves must never reach the bus.
  const std::uint8_t twoColors[8] = {0x11, 0x11, 0xEE, 0xEE, 0x22, 0x22, 0xDD, 0xDD};
  struct Case {
    const char* name;
    std::int32_t x0, count, bpp;
    std::vector<std::uint8_t> data;
    const std::uint8_t* palette;
    std::vector<std::uint16_t> pixels;
  };
  // At 1 bpp, x0 counts bits from the top of the first byte: 0xA5 from bit 5 gives 1, 0, 1, then
  // 0xC0 gives 1, 1, 0. At 4 bpp only the parity of x0 matters, an odd start skipping the first
  // high nibble; at 8 and 16 bpp the data is read from its first byte whatever x0 is. Bit 30 of
  // the depth is ignored, while bit 31 or an unsupported depth yields no pixels.
  const Case cases[] = {
      {"1bpp from bit 5", 5, 6, 1, {0xA5, 0xC0}, twoColors, {0x2222, 0x1111, 0x2222, 0x2222, 0x2222, 0x1111}},
      {"1bpp whole byte",
       0,
       8,
       1,
       {0x81},
       twoColors,
       {0x2222, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x2222}},
      {"1bpp first-call flag", 7, 2, 1 | (1 << 30), {0x01, 0x80}, twoColors, {0x2222, 0x2222}},
      {"4bpp even start", 0, 4, 4, {0x12, 0x34}, palette.data(), {1, 2, 3, 4}},
      {"4bpp odd start", 1, 3, 4, {0x12, 0x34}, palette.data(), {2, 3, 4}},
      {"4bpp even start 2", 2, 3, 4, {0x12, 0x34}, palette.data(), {1, 2, 3}},
      {"8bpp", 0, 3, 8, {3, 0, 15}, palette.data(), {3, 0, 15}},
      {"8bpp first-call flag", 5, 2, 0x40000008, {9, 14}, palette.data(), {9, 14}},
      {"16bpp", 1, 2, 16, {0x34, 0x12, 0xCD, 0xAB}, nullptr, {0x1234, 0xABCD}},
      {"depth 2", 0, 4, 2, {0xFF}, palette.data(), {}},
      {"8bpp with bit 31", 0, 2, static_cast<std::int32_t>(0x80000008u), {1, 2}, palette.data(), {}},
      {"1bpp count 0", 3, 0, 1, {0xFF}, twoColors, {}},
      {"4bpp count 0", 1, 0, 4, {0xFF}, palette.data(), {}},
      {"8bpp count 0", 0, 0, 8, {0xFF}, palette.data(), {}},
      {"16bpp count 0", 0, 0, 16, {0xFF, 0xFF}, nullptr, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunPixels(c.x0, c.count, c.bpp, c.data, c.palette), c.pixels) << c.name;
}

TEST(PixelRun, PaletteEntriesAreBlueGreenRed) {
  const std::uint8_t palette[] = {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x22, 0x22, 0xB2};
  EXPECT_EQ(RunPixels(0, 3, 8, {0, 1, 2}, palette), (std::vector<std::uint16_t>{0x001F, 0xF800, 0xB104}));
  // The odd start takes the low nibble of 0x01, then the high nibble of 0x20, giving entries 1 and
  // 2.
  EXPECT_EQ(RunPixels(1, 2, 4, {0x01, 0x20}, palette), (std::vector<std::uint16_t>{0xF800, 0xB104}));
}

TEST(PixelRun, SetUpAlongLineBeforeTheWords) {
  RecordingSink sink;
  const std::uint8_t data[] = {0x34, 0x12};
  // Depth 2 is not decoded, so the set-up appears alone, with no pixel after it.
  ssd2119::PixelDrawMultiple(sink, 10, 20, 0, 1, 2, data, nullptr);
  const std::vector<Word> expected = {Cmd(0x11), Dat(0x6800), Cmd(0x4E), Dat(0x0135),
                                      Cmd(0x4F), Dat(0x00DB), Cmd(0x22)};
  EXPECT_EQ(sink.words, expected);
}

// A controller written from its data sheet: GRAM 320 x 240, address counter
// stepped per entry mode (ID0 column, ID1 line, AM direction) and wrapped at
// the window edges. The picture is shown in screen orientation.
class DisplayMemory {
 public:
  // Only selects the register for the data that follows. The selection holds, so one 0x22 command
  // can precede a whole run of pixels.
  void command(std::uint16_t index) { index_ = index; }
  template <typename NextWord>
  void dataRun(std::int32_t count, NextWord next) {
    DataRunWordByWord(*this, count, next);
  }
  void data(std::uint16_t v) {
    switch (index_) {
      case 0x11:
        entry_ = v;
        break;
      case 0x44:
        // 0xEF00 unpacks to start 0 and end 239, the full height.
        vStart_ = v & 0xFF;
        vEnd_ = v >> 8;
        break;
      case 0x45:
        hStart_ = v;
        break;
      case 0x46:
        hEnd_ = v;
        break;
      case 0x4E:
        x_ = v;
        break;
      case 0x4F:
        y_ = v;
        break;
      case 0x22:
        Store(v);
        break;
      default:
        break;
    }
  }
  std::uint16_t ScreenPixel(int x, int y) const { return gram_[(239 - y) * 320 + (319 - x)]; }
  // Counts pixels that differ from the background, which lets a test prove nothing was drawn
  // outside the expected area.
  int CountNot(std::uint16_t background) const {
    int n = 0;
    for (std::uint16_t p : gram_) n += p != background;
    return n;
  }

 private:
  // Both window edges are inclusive. Stepping past one reloads the counter from the opposite edge
  // and reports it through `wrapped`, which tells the caller to move the other axis.
  static void Step(int& counter, bool increment, int start, int end, bool& wrapped) {
    counter += increment ? 1 : -1;
    wrapped = counter > end || counter < start;
    if (wrapped) counter = increment ? start : end;
  }
  void Store(std::uint16_t v) {
    // A fatal assertion leaves only this function: the word is dropped and the test marked failed,
    // but the caller goes on.
    ASSERT_LT(x_, 320);
    ASSERT_LT(y_, 240);
    gram_[y_ * 320 + x_] = v;
    const bool columnUp = (entry_ & 0x10) != 0, lineUp = (entry_ & 0x20) != 0,
               alongColumn = (entry_ & 0x08) != 0;
    bool wrapped = false;
    // The second axis moves only when the first wraps. With entry mode 0x6800 both count down, so
    // a window of columns 307 to 309 is visited as 309, 308, 307, then 309 again one line lower in
    // memory, which is right and then down on the screen.
    if (alongColumn) {
      Step(y_, lineUp, vStart_, vEnd_, wrapped);
      if (wrapped) Step(x_, columnUp, hStart_, hEnd_, wrapped);
    } else {
      Step(x_, columnUp, hStart_, hEnd_, wrapped);
      if (wrapped) Step(y_, lineUp, vStart_, vEnd_, wrapped);
    }
  }

  // The initial state is a full-panel window with both counters counting up; line, rectangle and
  // run operations set their own entry mode before drawing.
  std::uint16_t index_ = 0, entry_ = 0x6830;
  int hStart_ = 0, hEnd_ = 319, vStart_ = 0, vEnd_ = 239, x_ = 0, y_ = 0;
  std::vector<std::uint16_t> gram_ = std::vector<std::uint16_t>(320 * 240, 0);
};

TEST(DisplayMemoryPicture, RectangleCoversExactlyItsScreenPixelsAndLeavesWholeWindow) {
  DisplayMemory lcd;
  ssd2119::RectFill(lcd, tRectangle{10, 20, 12, 21}, 0xF800);
  for (int y = 20; y <= 21; ++y) {
    for (int x = 10; x <= 12; ++x) EXPECT_EQ(lcd.ScreenPixel(x, y), 0xF800) << x << "," << y;
  }
  EXPECT_EQ(lcd.CountNot(0), 6);
  // With the whole-panel window back, a line after the rectangle runs across the old window's edge.
  ssd2119::LineDrawH(lcd, 5, 20, 30, 0x001F);
  for (int x = 5; x <= 20; ++x) EXPECT_EQ(lcd.ScreenPixel(x, 30), 0x001F) << x;
  // The line adds 20 - 5 + 1 = 16 pixels. A window left at columns 307 to 309 would have wrapped
  // it and changed this count.
  EXPECT_EQ(lcd.CountNot(0), 6 + 16);
}

TEST(DisplayMemoryPicture, LinesAndRunsGoRightAndDownOnTheScreen) {
  DisplayMemory lcd;
  ssd2119::LineDrawV(lcd, 300, 200, 239, 0x07E0);
  // Works although the vertical line left its own entry mode behind, since a single pixel is
  // addressed explicitly.
  ssd2119::PixelDraw(lcd, 0, 0, 0xFFFF);
  const auto palette = IndexPalette();
  const std::uint8_t data[] = {0x12, 0x34};
  // Starting at the odd offset 1 skips the nibble 1, so 2, 3 and 4 land at x 316 to 318.
  ssd2119::PixelDrawMultiple(lcd, 316, 5, 1, 3, 4, data, palette.data());
  for (int y = 200; y <= 239; ++y) EXPECT_EQ(lcd.ScreenPixel(300, y), 0x07E0) << y;
  EXPECT_EQ(lcd.ScreenPixel(0, 0), 0xFFFF);
  EXPECT_EQ(lcd.ScreenPixel(316, 5), 2);
  EXPECT_EQ(lcd.ScreenPixel(317, 5), 3);
  EXPECT_EQ(lcd.ScreenPixel(318, 5), 4);
  // 40 line pixels, 1 single pixel and 3 run pixels; the total also shows that none overlap or
  // stray.
  EXPECT_EQ(lcd.CountNot(0), 40 + 1 + 3);
}

}  // namespace
