// Power-up: clock, splash for two seconds, then the home screen, with touch
// sampling running and the stack within its 512 bytes.
#include <set>

#include "sim_support/firmware_fixture.h"

namespace fgsim {
namespace {

class Boot : public FirmwareTest {};

TEST_F(Boot, SplashStaysTwoSecondsThenTheHomeScreenIsBuilt) {
  // The LCD's reset also waits with ms_delay: the splash's wait is the one after the image.
  runUntilFunction("GrImageDraw", 3000);
  runUntilFunction("ms_delay", 1000);
  const double splashFrom = nowMs();
  const std::vector<std::uint16_t> splash = board().screen();
  const std::set<std::uint16_t> colours(splash.begin(), splash.end());
  EXPECT_GT(colours.size(), 2u) << "the splash image is on the panel before its wait";
  runUntilFunction("clr_scrn_total", 3000);  // the next step after the delay
  // 2000 ms of delay loop at 40 MHz, stretched by the touch-sampling interrupts
  // it is preempted by (about a thousand per second, a few microseconds each).
  EXPECT_GE(nowMs() - splashFrom, 2000.0);
  EXPECT_LT(nowMs() - splashFrom, 2010.0);
  EXPECT_EQ(board().screen(), splash) << "nothing drew over the splash during the delay";
  runUntilFunction("homeScreen", 1000);
  runMs(300);
  EXPECT_NE(board().screen(), splash) << "the home screen replaced the splash";
}

TEST_F(Boot, HomeScreenShowsThreeEqualWaveformButtonsPerChannel) {
  runUntilFunction("homeScreen", 4000);
  runMs(400);
  const std::uint16_t background = pixel(5, 5);
  for (int row : {90, 170}) {
    const std::uint16_t fill = pixel(25, row);
    EXPECT_NE(fill, background) << "row " << row;
    EXPECT_EQ(pixel(125, row), fill) << "row " << row;
    EXPECT_EQ(pixel(225, row), fill) << "row " << row;
  }
}

TEST_F(Boot, ClockIs40MHzAndTouchSamplingRunsWithinTheStack) {
  runUntilFunction("homeScreen", 4000);
  runMs(500);
  EXPECT_EQ(peek<std::uint32_t>("ui32SysClock"), 40'000'000u);
  const Stats s = machine().stats();
  EXPECT_EQ(s.faults, 0u);
  EXPECT_LT(s.stackPeak, 512u);
  EXPECT_GT(s.stackPeak, 0u);
  ASSERT_TRUE(s.irqEntries.count("TouchScreenIntHandler"));
  EXPECT_GT(s.irqEntries.at("TouchScreenIntHandler"), 100u);
  EXPECT_GT(s.spiWords, 76'800u) << "at least one full screen sent to the LCD";
  // Each data word holds BSY for two 8-bit frames at 10 MHz and the pulse
  // between them: 20 bit periods of 4 cycles; index words add their own.
  EXPECT_GE(s.ssiBusyCycles, 80 * s.spiWords);
  EXPECT_LT(s.ssiBusyCycles, s.cycles);
}

}  // namespace
}  // namespace fgsim
