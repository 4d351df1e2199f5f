// Our graphics library inside the real firmware image on the virtual board:
// the splash image and the title caption box, as the emulated LCD holds them,
// against the generator's source picture and the host rendering.
#include <gtest/gtest.h>

#include "InitializeFunctions/InitializeFunctions.h"
#include "framebuffer_display.h"
#include "indexed_picture.h"
#include "sim_support/firmware_fixture.h"

namespace {

class GraphicsOnBoard : public fgsim::FirmwareTest {};

TEST_F(GraphicsOnBoard, SplashAndTitleCaptionReachTheLcd) {
  fgsim::Machine& machine = this->machine();
  // main draws the splash, flushes, then waits two seconds in ms_delay.
  ASSERT_TRUE(machine.runUntilFunction("ms_delay", fgsim::fromMillis(5000)))
      << "start-up never reached ms_delay";
  const imagegen::IndexedPicture source = imagegen::DrawSplash(SPLASH_FACE);
  const std::vector<std::uint16_t>& lcd = machine.board().screen();
  ASSERT_EQ(lcd.size(), source.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lcd.size(); ++i) {
    differing += lcd[i] != framebuffer::Translate(source.palette[source.pixels[i]]);
  }
  EXPECT_EQ(differing, 0u) << "splash pixels that differ on the LCD";

  // The home screen's title bar, drawn by makeRect in the firmware, against
  // the same call on the host framebuffer.
  ASSERT_TRUE(machine.runUntilFunction("homeScreen", fgsim::fromMillis(5000)));
  ASSERT_TRUE(machine.runFor(fgsim::fromMillis(1000))) << machine.faultReport();
  framebuffer::Reset();
  GrContextInit(&sContext, &g_sKentec320x240x16_SSD2119);
  makeRect(&FuncGenRect, 0, 0, 319, 29, 0xB22222, "FUNCTION GENERATOR");
  differing = 0;
  int white = 0;
  for (int y = 0; y <= 29; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint16_t onBoard = machine.board().screen()[static_cast<std::size_t>(y) * 320 + x];
      differing += onBoard != framebuffer::PixelAt(x, y);
      white += onBoard == 0xFFFF;
    }
  }
  EXPECT_EQ(differing, 0u) << "title-bar pixels that differ from the host rendering";
  EXPECT_GT(white, 100) << "the caption is there";
}

}  // namespace
