// Screen changes driven by touches: screen codes, the buttons in the tree,
// and the navigation buttons that stay pressed once they removed themselves.
#include <algorithm>

#include "logo/logo.h"
#include "ui_fixture.h"

namespace screens_test {
namespace {

// Walks through the screens by touching their navigation buttons and checks the screen code, the
// widgets in the tree and selected pixels after each move. The expect helpers pair one screen code
// with one set of buttons, since the code alone is ambiguous: it is 'a' for the home screen and
// also after END. The button objects outlive the screens, so a pressed state left behind on one
// visit is still there on the next.
constexpr std::uint32_t kButton = 0x00008B;
constexpr std::uint32_t kPressed = 0x8B0000;

class Navigation : public ScreensTest {
 protected:
  // The splash image alone on a black screen; leaves the screen black.
  static framebuffer::Picture splashAlone() {
    GrImageDraw(&sContext, g_VIRNlogoImage, 0, 0);
    framebuffer::Picture picture = framebuffer::Snapshot();
    framebuffer::Reset();
    // Requires at least one pixel that is not zero; with an all-black picture the later
    // comparisons would also pass on a blank screen.
    EXPECT_NE(std::count(picture.begin(), picture.end(), 0), static_cast<std::ptrdiff_t>(picture.size()))
        << "the splash image draws something";
    return picture;
  }
  void openHome() {
    homeScreen();
    WidgetMessageQueueProcess();
  }
  void expectHome() {
    EXPECT_EQ(screenChar, 'a');
    expectTree(
        {&sinButCh1, &sqrButCh1, &triButCh1, &endButHS, &nextButHS, &sinButCh2, &sqrButCh2, &triButCh2});
  }
  void expectFreqAmp1() {
    EXPECT_EQ(screenChar, 'b');
    expectTree({&freqCoarseIncButCh1, &freqCoarseDecButCh1, &freqFineIncButCh1, &freqFineDecButCh1,
                &ampCoarseIncButCh1, &ampCoarseDecButCh1, &ampFineIncButCh1, &ampFineDecButCh1, &backButFAS,
                &nextButFAS});
  }
  void expectFreqAmp2() {
    EXPECT_EQ(screenChar, 'c');
    expectTree({&freqCoarseIncButCh2, &freqCoarseDecButCh2, &freqFineIncButCh2, &freqFineDecButCh2,
                &ampCoarseIncButCh2, &ampCoarseDecButCh2, &ampFineIncButCh2, &ampFineDecButCh2,
                &backButFASCh2, &nextButFASCh2});
  }
  void expectWave1() {
    EXPECT_EQ(screenChar, 'd');
    // The zoom areas are push buttons in the tree like the others, even though they leave no fill
    // on the screen.
    expectTree({&zoomIncBut, &zoomDecBut, &backHomeButWFS, &backFAButWFS, &nextCh2But});
  }
  void expectWave2() {
    EXPECT_EQ(screenChar, 'e');
    expectTree({&zoomIncButCh2, &zoomDecButCh2, &backHomeButWFSCh2, &backFAButWFSCh2, &endCh2But});
  }
};

TEST_F(Navigation, ForwardThroughEveryScreenToEnd) {
  // The splash has to be captured before the first screen is built, because the capture draws on
  // the framebuffer and then resets it.
  const framebuffer::Picture splash = splashAlone();
  openHome();
  expectHome();
  EXPECT_EQ(cornerOf(nextButHS), device(kButton));

  touch(nextButHS);
  expectFreqAmp1();
  EXPECT_EQ(cornerOf(nextButFAS), device(kButton));
  EXPECT_EQ(framebuffer::PixelAt(12, 51), device(0x1E90FF)) << "frequency value box";
  EXPECT_STREQ(freqStr, "Freq:2.0Hz");
  EXPECT_STREQ(ampStr, "Amp:1.0V");

  touch(nextButFAS);
  expectFreqAmp2();
  EXPECT_STREQ(freqStrCh2, "Freq:2.0Hz");
  EXPECT_STREQ(ampStrCh2, "Amp:1.0V");

  touch(nextButFASCh2);
  expectWave1();
  // Built but not plotted: value boxes and plot area stay black.
  EXPECT_EQ(framebuffer::PixelAt(2, 17), device(0x000000));
  EXPECT_EQ(framebuffer::PixelAt(159, 100), device(0x000000));
  EXPECT_EQ(framebuffer::PixelAt(162, 196), device(0xB22222)) << "Ch1 Wave box";

  touch(nextCh2But);
  expectWave2();

  // Screen builds flush as well, so the count is taken just before END and only the increase is
  // checked.
  const std::size_t flushesBefore = framebuffer::CallsOf(framebuffer::Op::Flush).size();
  touch(endCh2But);
  EXPECT_EQ(screenChar, 'a');
  // The code 'a' is also that of the home screen; the empty tree is what shows that no screen is
  // active.
  EXPECT_TRUE(tree().empty()) << names(tree());
  EXPECT_GT(framebuffer::CallsOf(framebuffer::Op::Flush).size(), flushesBefore) << "the splash is flushed";
  // Only the image: END is not repainted over it.
  EXPECT_EQ(framebuffer::CompareWith(splash, "navigation_end_ch2"), 0u);

  // After END nothing reacts to touch.
  for (const tPushButtonWidget* b : allButtons()) touch(*b);
  // The code alone would not prove this, since a touch that led back to the home screen would also
  // leave 'a'. The empty tree and the unchanged picture rule that out.
  EXPECT_TRUE(tree().empty());
  EXPECT_EQ(screenChar, 'a');
  EXPECT_EQ(framebuffer::CompareWith(splash, "navigation_after_end"), 0u);
}

// One way back: the screen to build, the button to touch on it and the code of the screen it must
// lead to, which also selects the helper that checks the tree.
struct BackCase {
  const char* name;
  void (*build)();
  const tPushButtonWidget* button;
  char wantCode;
};

TEST_F(Navigation, EveryBackAndHome) {
  const BackCase cases[] = {
      {"channel-1 BACK to home", freqAmpSelScreenCh1, &backButFAS, 'a'},
      {"channel-2 BACK to channel 1", freqAmpSelScreenCh2, &backButFASCh2, 'b'},
      {"channel-1 wave BACK", displayWaveScreenCh1, &backFAButWFS, 'b'},
      {"channel-1 wave HOME", displayWaveScreenCh1, &backHomeButWFS, 'a'},
      {"channel-2 wave BACK", displayWaveScreenCh2, &backFAButWFSCh2, 'c'},
      {"channel-2 wave HOME", displayWaveScreenCh2, &backHomeButWFSCh2, 'a'},
  };
  for (const BackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts afresh, so that a button left pressed by an earlier case does not carry over into
    // this one.
    SetUp();
    c.build();
    WidgetMessageQueueProcess();
    touch(*c.button);
    switch (c.wantCode) {
      case 'a':
        expectHome();
        break;
      case 'b':
        expectFreqAmp1();
        break;
      case 'c':
        expectFreqAmp2();
        break;
    }
    // The button left the tree while pressed: it was never released.
    EXPECT_NE(c.button->ui32Style & PB_STYLE_PRESSED, 0u);
  }
}

TEST_F(Navigation, HomeEndShowsTheSplashWithoutButtons) {
  const framebuffer::Picture splash = splashAlone();
  openHome();
  // The home END is compared by flush count too, but with the opposite result to the channel-2
  // END: the number must stay the same.
  const std::size_t flushesBefore = framebuffer::CallsOf(framebuffer::Op::Flush).size();
  touch(endButHS);
  EXPECT_EQ(screenChar, 'a');
  EXPECT_TRUE(tree().empty()) << names(tree());
  EXPECT_EQ(framebuffer::CallsOf(framebuffer::Op::Flush).size(), flushesBefore) << "home END does not flush";
  EXPECT_EQ(framebuffer::CompareWith(splash, "navigation_end_home"), 0u);
  touch(nextButHS);
  // A NEXT that still worked would have changed the code to 'b', as it does from the home screen.
  EXPECT_EQ(screenChar, 'a') << "NEXT is gone with the rest";
}

// A button that changes the screen on its press leaves the tree before the release arrives, so its
// pressed flag stays set. When its screen is built again, the paint uses the press colour. Buttons
// that were not used keep the normal fill, which makes them the control here.
TEST_F(Navigation, StuckNavigationButtonsShowThePressFillWhenRebuilt) {
  openHome();
  touch(nextButHS);
  touch(backButFAS);
  expectHome();
  EXPECT_EQ(cornerOf(nextButHS), device(kPressed)) << "home NEXT";
  EXPECT_EQ(cornerOf(endButHS), device(kButton)) << "home END unused";

  // A stuck button still reacts: this second touch of the home NEXT has to open channel 1 again.
  touch(nextButHS);
  EXPECT_EQ(cornerOf(backButFAS), device(kPressed)) << "channel-1 BACK";
  touch(nextButFAS);
  touch(backButFASCh2);
  expectFreqAmp1();
  EXPECT_EQ(cornerOf(nextButFAS), device(kPressed)) << "channel-1 NEXT";
  EXPECT_EQ(cornerOf(freqCoarseIncButCh1), device(kButton));

  // The waveform BACK has to be used once to become stuck, and its screen then opened a second
  // time to see the colour, hence the route forward, back and forward again.
  touch(nextButFAS);
  touch(nextButFASCh2);
  touch(backFAButWFS);
  expectFreqAmp1();
  touch(nextButFAS);
  touch(nextButFASCh2);
  expectWave1();
  EXPECT_EQ(cornerOf(backFAButWFS), device(kPressed)) << "channel-1 wave BACK";
  EXPECT_EQ(cornerOf(backHomeButWFS), device(kButton)) << "channel-1 wave HOME unused";
}

// After HOME on the channel-1 waveform screen the home NEXT leads to channel 1;
// after BACK there, NEXT leads to channel 2.
TEST_F(Navigation, WaveScreenExitsLeadOnAsBefore) {
  displayWaveScreenCh1();
  WidgetMessageQueueProcess();
  touch(backHomeButWFS);
  touch(nextButHS);
  expectFreqAmp1();

  // The second exit starts from a reset fixture, so the route taken after HOME cannot influence
  // where BACK and NEXT lead.
  SetUp();
  displayWaveScreenCh1();
  WidgetMessageQueueProcess();
  touch(backFAButWFS);
  touch(nextButFAS);
  expectFreqAmp2();
}

}  // namespace
}  // namespace screens_test
