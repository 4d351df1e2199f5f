// The home screen: layout, waveform choice and its highlight.
#include "ui_fixture.h"

namespace screens_test {
namespace {

// Drives the home screen with simulated touches and checks the waveform codes, the buttons' stored
// fill colours and the pixels on screen. The last two can differ, because a changed fill colour
// shows when the button is next painted. After a screen build the widget queue has to be processed
// before button pixels can be read.
constexpr std::uint32_t kButton = 0x00008B;
constexpr std::uint32_t kChosen = 0x8B0000;

class Home : public ScreensTest {
 protected:
  // Tests that call SetUp() again in a loop come through here too, so they get a freshly built
  // home screen and not just a reset fixture.
  void SetUp() override {
    ScreensTest::SetUp();
    homeScreen();
    WidgetMessageQueueProcess();
  }
};

TEST_F(Home, FirstShowingHasNoHighlight) {
  EXPECT_EQ(screenChar, 'a');
  for (const tPushButtonWidget* b :
       {&sinButCh1, &sqrButCh1, &triButCh1, &sinButCh2, &sqrButCh2, &triButCh2, &endButHS, &nextButHS})
    EXPECT_EQ(cornerOf(*b), device(kButton));
  struct Box {
    const tRectangle* rect;
    tRectangle want;
  };
  const Box boxes[] = {{&FuncGenRect, {0, 0, 319, 29}},
                       {&channel1Rect, {0, 30, 60, 59}},
                       {&channel2Rect, {0, 109, 60, 139}},
                       {&homeRect, {90, 194, 229, 239}}};
  for (const Box& b : boxes) {
    EXPECT_EQ(b.rect->i16XMin, b.want.i16XMin);
    EXPECT_EQ(b.rect->i16YMin, b.want.i16YMin);
    EXPECT_EQ(b.rect->i16XMax, b.want.i16XMax);
    EXPECT_EQ(b.rect->i16YMax, b.want.i16YMax);
    EXPECT_EQ(framebuffer::PixelAt(b.want.i16XMin, b.want.i16YMax), device(0xB22222));
  }
  EXPECT_EQ(framebuffer::PixelAt(100, 64), device(0x000000)) << "between the boxes and buttons";
}

struct Choice {
  tPushButtonWidget* button;
  char* code;
  char want;
  tPushButtonWidget* group[3];
};

TEST_F(Home, EachWaveformButtonChoosesAndHighlights) {
  const Choice choices[] = {
      {&sinButCh1, &ch1, 'n', {&sinButCh1, &sqrButCh1, &triButCh1}},
      {&sqrButCh1, &ch1, 's', {&sinButCh1, &sqrButCh1, &triButCh1}},
      {&triButCh1, &ch1, 't', {&sinButCh1, &sqrButCh1, &triButCh1}},
      {&sinButCh2, &ch2, 'n', {&sinButCh2, &sqrButCh2, &triButCh2}},
      {&sqrButCh2, &ch2, 's', {&sinButCh2, &sqrButCh2, &triButCh2}},
      {&triButCh2, &ch2, 't', {&sinButCh2, &sqrButCh2, &triButCh2}},
  };
  for (const Choice& c : choices) {
    SetUp();
    // Both codes start at 'x', which no button writes, so a code that was left alone can be told
    // from one that was set.
    char* other = c.code == &ch1 ? &ch2 : &ch1;
    *c.code = 'x';
    *other = 'x';
    const tRectangle& r = c.button->sBase.sPosition;
    press(r.i16XMin + 5, r.i16YMin + 5);
    EXPECT_EQ(cornerOf(*c.button), device(0x000000)) << "black while pressed";
    EXPECT_EQ(*c.code, c.want);
    release(r.i16XMin + 5, r.i16YMin + 5);
    EXPECT_EQ(cornerOf(*c.button), device(kChosen)) << "dark red after release";
    EXPECT_EQ(*other, 'x') << "the other channel is untouched";
    for (const tPushButtonWidget* b : c.group) {
      // The whole group is checked because choosing one button must also put the other two back to
      // the normal fill colour.
      EXPECT_EQ(b->ui32FillColor, b == c.button ? kChosen : kButton);
      if (b != c.button) {
        EXPECT_EQ(cornerOf(*b), device(kButton));
      }
    }
  }
}

// The second choice resets the first button's stored colour but does not repaint it, so for a
// while two buttons of channel 1 look chosen.
TEST_F(Home, OldHighlightStaysOnScreenUntilRebuilt) {
  touch(sinButCh1);
  touch(triButCh1);
  EXPECT_EQ(ch1, 't');
  EXPECT_EQ(cornerOf(sinButCh1), device(kChosen));
  EXPECT_EQ(cornerOf(triButCh1), device(kChosen));
  EXPECT_EQ(sinButCh1.ui32FillColor, kButton);

  // Leaving for the next screen and coming back builds the home screen again, which paints the
  // buttons from their stored colours.
  touch(nextButHS);
  touch(backButFAS);
  EXPECT_EQ(cornerOf(sinButCh1), device(kButton));
  EXPECT_EQ(cornerOf(triButCh1), device(kChosen));
  EXPECT_EQ(cornerOf(sinButCh2), device(kButton)) << "channel 2 never chosen";
}

// The choice is made on the press, so moving up to row 20, above the button's top row 69, does not
// cancel it.
TEST_F(Home, SlidingOffStillSelects) {
  press(130, 80);  // inside SQR of channel 1
  WidgetPointerMessage(WIDGET_MSG_PTR_MOVE, 130, 20);
  WidgetMessageQueueProcess();
  release(130, 20);
  EXPECT_EQ(ch1, 's');
}

// The point (100,64) lies between the boxes and buttons, while (5,120) lies inside the channel-2
// label box, which is drawn but is not a button.
TEST_F(Home, TouchOutsideEveryButtonDoesNothing) {
  const framebuffer::Picture before = framebuffer::Snapshot();
  touch(100, 64);
  touch(5, 120);
  EXPECT_EQ(ch1, 'n');
  EXPECT_EQ(framebuffer::CompareWith(before, "home_touch_outside"), 0u);
}

}  // namespace
}  // namespace screens_test
