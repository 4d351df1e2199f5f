// The display driver's pictures in the virtual board: what the firmware's
// drawing leaves in the SSD2119 model's display memory, in screen orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "framebuffer_display.h"
#include "grlib/grlib.h"
#include "sim_support/firmware_fixture.h"

namespace {

using fgsim::Machine;

using fgsim::rgb565;

// A board booted to the home screen: the splash image has been drawn and
// replaced by the home screen's boxes, buttons and texts.
class LcdPictures : public fgsim::FirmwareTest {
 protected:
  static void SetUpTestSuite() {
    Machine& machine = startSuiteMachine();
    // The splash image is on the panel while main waits its two seconds.
    ok_ = machine.runUntilFunction("ms_delay", fgsim::fromMillis(3000));
    if (ok_) splash_ = machine.board().screen();
    ok_ = ok_ && machine.runUntilFunction("homeScreen", fgsim::fromMillis(3000)) &&
          machine.runFor(fgsim::fromMillis(400));
  }
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ok_) << machine().faultReport();
  }

  static bool ok_;
  static std::vector<std::uint16_t> splash_;
};
bool LcdPictures::ok_ = false;
std::vector<std::uint16_t> LcdPictures::splash_;

TEST_F(LcdPictures, SplashImageRunsMatchTheLibraryRenderingPixelForPixel) {
  // Draw the image bytes of the firmware with the graphics library into a
  // memory display; the panel must show the same picture.
  const std::uint32_t address = machine().symbolAddress("g_VIRNlogoImage");
  const std::uint32_t size = machine().symbolSize("g_VIRNlogoImage");
  ASSERT_GT(size, 6u);
  std::vector<std::uint8_t> image(size);
  machine().readBytes(address, image.data(), size);
  framebuffer::Reset(0);
  tContext context;
  GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
  GrImageDraw(&context, image.data(), 0, 0);
  ASSERT_TRUE(framebuffer::Violations().empty());
  EXPECT_EQ(framebuffer::CompareWith(splash_, "lcd_board_splash"), 0u);
  EXPECT_GT(std::count_if(splash_.begin(), splash_.end(), [](std::uint16_t p) { return p != 0; }), 1000);
}

TEST_F(LcdPictures, FilledBoxesCoverExactlyTheirRectangles) {
  struct Box {
    int x0, y0, x1, y1;
    std::uint32_t rgb;
  };
  // Corners of each box are clear of its centred text.
  const Box boxes[] = {
      {0, 0, 319, 29, 0xB22222},       // title bar
      {0, 30, 60, 59, 0xB22222},       // "Channel1"
      {20, 69, 89, 108, 0x00008B},     // SIN, channel 1
      {220, 149, 289, 188, 0x00008B},  // TRI, channel 2
      {90, 194, 229, 239, 0xB22222},   // "Home"
      {230, 195, 319, 239, 0x00008B},  // NEXT
  };
  for (const Box& b : boxes) {
    const std::uint16_t c = rgb565(b.rgb);
    for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
      EXPECT_EQ(pixel(x, y), c) << x << "," << y;
    }
    // Just outside: black background, unless another box of this table starts there.
    if (b.x1 < 319 && b.y0 > 30) {
      EXPECT_EQ(pixel(b.x1 + 1, b.y0), 0) << b.x1 + 1 << "," << b.y0;
    }
    if (b.y0 > 30) {
      EXPECT_EQ(pixel(b.x0, b.y0 - 1), 0) << b.x0 << "," << b.y0 - 1;
    }
  }
}

TEST_F(LcdPictures, TextRunsAndPixelsLandInsideTheirBoxes) {
  // White appears only as text: inside caption boxes and buttons, never on the background.
  int white = 0;
  int whiteInTitle = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (pixel(x, y) != 0xFFFF) continue;
      ++white;
      whiteInTitle += y <= 29;
      const bool inCaption = y <= 29 || (x <= 60 && y >= 30 && y <= 59) ||
                             (x <= 60 && y >= 109 && y <= 139) || (x >= 90 && x <= 229 && y >= 194);
      const bool inButton = (y >= 69 && y <= 108) || (y >= 149 && y <= 188) || y >= 195;
      EXPECT_TRUE(inCaption || inButton) << x << "," << y;
    }
  }
  EXPECT_GT(whiteInTitle, 50);
  EXPECT_GT(white, whiteInTitle);
}

// A board driven by finger through NEXT, NEXT, NEXT to the channel-1 waveform
// screen, run until its first plot: the grid's vertical and horizontal lines.
class LcdPlotGrid : public fgsim::FirmwareTest {
 protected:
  static void SetUpTestSuite() {
    Machine& machine = startSuiteMachine();
    ok_ = machine.runUntilFunction("homeScreen", fgsim::fromMillis(3000)) &&
          machine.runFor(fgsim::fromMillis(400));
    // NEXT sits at the bottom right of the home and both frequency-and-amplitude screens.
    for (int tap = 0; tap < 3 && ok_; ++tap) {
      machine.board().fingerDown(275, 216);
      ok_ = machine.runFor(fgsim::fromMillis(100));
      machine.board().fingerUp();
      ok_ = ok_ && machine.runFor(fgsim::fromMillis(400));
    }
    screen_ = ok_ ? machine.read8(machine.symbolAddress("screenChar")) : 0;
    machine.board().recordLcdBus(true);
    ok_ = ok_ && machine.runUntilFunction("clear_screen_grid", fgsim::fromMillis(3000)) &&
          machine.runUntilFunction("makeRect", fgsim::fromMillis(1000));
    words_ = machine.board().lcdWords();
  }
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ok_) << machine().faultReport();
    ASSERT_EQ(screen_, 'd') << "not on the channel-1 waveform screen";
  }

  static bool ok_;
  static char screen_;
  static std::vector<fgsim::LcdWord> words_;
};
bool LcdPlotGrid::ok_ = false;
char LcdPlotGrid::screen_ = 0;
std::vector<fgsim::LcdWord> LcdPlotGrid::words_;

TEST_F(LcdPlotGrid, VerticalLinesGoDownTheirColumnOnTheBusAndOnThePanel) {
  const std::uint16_t grey = rgb565(0x696969);
  for (int x : {79, 159, 239}) {
    std::vector<std::pair<bool, std::uint16_t>> want = {
        {false, 0x11}, {true, 0x6808}, {false, 0x4E}, {true, static_cast<std::uint16_t>(319 - x)},
        {false, 0x4F}, {true, 204},    {false, 0x22}};
    want.insert(want.end(), 160, {true, grey});
    bool found = false;
    for (std::size_t i = 0; i + want.size() <= words_.size() && !found; ++i) {
      std::size_t k = 0;
      while (k < want.size() && words_[i + k].data == want[k].first && words_[i + k].value == want[k].second)
        ++k;
      found = k == want.size();
    }
    EXPECT_TRUE(found) << "column " << x;
    // Above and below the trace's band (rows 90 to 130 at 1 V) the line is intact.
    for (int y = 35; y <= 89; ++y) EXPECT_EQ(pixel(x, y), grey) << x << "," << y;
    for (int y = 131; y <= 194; ++y) EXPECT_EQ(pixel(x, y), grey) << x << "," << y;
    EXPECT_NE(pixel(x - 1, 60), grey);
    EXPECT_NE(pixel(x + 1, 60), grey);
  }
}

TEST_F(LcdPlotGrid, HorizontalLinesCrossTheWholeWidth) {
  const std::uint16_t grey = rgb565(0x696969);
  for (int y : {35, 85, 135, 194}) {
    for (int x = 0; x < 320; ++x) EXPECT_EQ(pixel(x, y), grey) << x << "," << y;
    EXPECT_NE(pixel(100, y + 1), grey) << y + 1;
  }
}

}  // namespace
