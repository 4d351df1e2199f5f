// Push buttons: painting (fill, press fill, centred caption, clipping to the
// button), click handling, and the capture rules seen through the tree.
#include "grlib/pushbutton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framebuffer_display.h"

namespace {

using framebuffer::Op;

// kPaper is already a 16-bit pixel value and is compared with PixelAt directly. The three colours
// below are 24-bit and must go through framebuffer::Translate before any comparison with a pixel.
constexpr std::uint16_t kPaper = 0x1234;
constexpr std::uint32_t kFill = 0x00008B;
constexpr std::uint32_t kPress = 0x8B0000;
constexpr std::uint32_t kText = 0xFFFFFF;

// Both globals are shared by all the tests here and cleared in SetUp. The hook is a plain function
// pointer, so the lambdas assigned to it cannot capture and must reach their data through globals
// or statics.
std::vector<tWidget*> g_clicks;
void (*g_afterClick)(tWidget*) = nullptr;

// Records the click before running the hook, so a hook that removes the widget from the tree still
// leaves its click counted.
void OnClick(tWidget* widget) {
  g_clicks.push_back(widget);
  if (g_afterClick != nullptr) g_afterClick(widget);
}

// The initialiser is positional, so its values must stay in the field order of tPushButtonWidget.
// The null links leave the button outside the tree until a test calls WidgetAdd.
tPushButtonWidget MakeButton(tRectangle position, std::uint32_t style, const char* text) {
  return tPushButtonWidget{{sizeof(tPushButtonWidget), nullptr, nullptr, nullptr,
                            &g_sKentec320x240x16_SSD2119, position, RectangularButtonMsgProc},
                           style,
                           kFill,
                           kPress,
                           0,
                           kText,
                           &g_sFontCm20,
                           text,
                           nullptr,
                           nullptr,
                           0,
                           0,
                           0,
                           OnClick};
}

class PushButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framebuffer::Reset(kPaper);
    g_clicks.clear();
    g_afterClick = nullptr;
  }
  void TearDown() override {
    for (int i = 0; i < 50 && g_sRoot.psChild != nullptr; ++i) WidgetRemove(g_sRoot.psChild);
    WidgetMessageQueueProcess();
    for (const std::string& violation : framebuffer::Violations()) {
      ADD_FAILURE() << "display contract broken: " << violation;
    }
  }
  // Paints the button through the queue, as a screen build does: presses reach painted buttons only.
  static void ShowOnScreen(tPushButtonWidget* button) {
    WidgetMessageQueueAdd(&button->sBase, WIDGET_MSG_PAINT, 0, 0, false, false);
    WidgetMessageQueueProcess();
  }
  // Calls the message procedure directly, past the queue, the tree and the capture, so the button
  // needs neither WidgetAdd nor an earlier paint. The result is the procedure's own claim: 1 for
  // claimed, 0 for not.
  static std::int32_t Send(tPushButtonWidget* button, std::uint32_t msg, std::int32_t x, std::int32_t y) {
    return button->sBase.pfnMsgProc(&button->sBase, msg, static_cast<std::uint32_t>(x),
                                    static_cast<std::uint32_t>(y));
  }
  // The picture of a painted button on a blank screen: its rectangle in
  // `fill`, the caption at the centre rule (x = XMin + width / 2 - text
  // width / 2, y = YMin + height / 2 - baseline / 2). Leaves the screen blank.
  static framebuffer::Picture Painted(const tRectangle& r, std::uint32_t fill, const char* text) {
    framebuffer::Reset(kPaper);
    tContext context;
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
    // Must follow GrContextInit, which sets the clip to the whole display. Clipping to the
    // rectangle cuts an overhanging caption just as the button has to.
    context.sClipRegion = r;
    context.ui32Foreground = framebuffer::Translate(fill);
    GrRectFill(&context, &r);
    GrContextFontSet(&context, &g_sFontCm20);
    context.ui32Foreground = framebuffer::Translate(kText);
    // Each half is truncated on its own. For a width of 100 and a text 21 wide, the offset is 50 -
    // 10 = 40, whereas halving the difference once would give 79 / 2 = 39 and shift the picture by
    // a pixel.
    const std::int32_t x =
        r.i16XMin + (r.i16XMax - r.i16XMin + 1) / 2 - GrStringWidthGet(&context, text, -1) / 2;
    // 17 is the baseline in the centre rule, and 17 / 2 gives 8. For rows 20 to 59 the height is
    // 40, so y = 20 + 20 - 8 = 32.
    const std::int32_t y = r.i16YMin + (r.i16YMax - r.i16YMin + 1) / 2 - 17 / 2;
    GrStringDraw(&context, text, -1, x, y, false);
    framebuffer::Picture picture = framebuffer::Snapshot();
    framebuffer::Reset(kPaper);
    return picture;
  }
};

TEST_F(PushButtonTest, PaintFillsAndCentresTheCaption) {
  struct Case {
    tRectangle position;
    const char* text;
  };
  const Case cases[] = {
      {{10, 20, 109, 59}, "SIN"},   // even width and height
      {{0, 195, 60, 239}, "BACK"},  // odd width, bottom row of the screen
      {{200, 100, 266, 142}, "+"},  // odd both ways
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    framebuffer::Reset(kPaper);
    tPushButtonWidget button = MakeButton(c.position, PB_STYLE_FILL | PB_STYLE_TEXT, c.text);
    // Has to come before the Send below: Painted wipes the screen on entry and on return, so a
    // later call would erase the button under test.
    const framebuffer::Picture want = Painted(c.position, kFill, c.text);
    EXPECT_EQ(Send(&button, WIDGET_MSG_PAINT, 0, 0), 1);
    EXPECT_EQ(framebuffer::CompareWith(want, std::string("button_") + c.text), 0u);
  }
}

TEST_F(PushButtonTest, CaptionIsClippedToTheButton) {
  const tRectangle position{100, 100, 129, 119};
  tPushButtonWidget button = MakeButton(position, PB_STYLE_FILL | PB_STYLE_TEXT, "FREQUENCY");
  Send(&button, WIDGET_MSG_PAINT, 0, 0);
  int white = 0;
  for (int y = 0; y < framebuffer::kHeight; ++y) {
    for (int x = 0; x < framebuffer::kWidth; ++x) {
      const bool inside = x >= 100 && x <= 129 && y >= 100 && y <= 119;
      const std::uint16_t c = framebuffer::PixelAt(x, y);
      if (!inside) {
        // A fatal check, so one leak stops the scan instead of reporting a failure for every stray
        // pixel.
        ASSERT_EQ(c, kPaper) << "(" << x << ", " << y << ")";
      }
      white += c == framebuffer::Translate(kText);
    }
  }
  // Without this a button that drew no caption at all would pass the check of the outside pixels.
  EXPECT_GT(white, 20);
}

TEST_F(PushButtonTest, PressedBitSelectsThePressFillAndStyleZeroDrawsNothing) {
  const tRectangle position{40, 40, 99, 79};
  tPushButtonWidget button = MakeButton(position, PB_STYLE_FILL | PB_STYLE_TEXT | PB_STYLE_PRESSED, "END");
  const framebuffer::Picture want = Painted(position, kPress, "END");
  Send(&button, WIDGET_MSG_PAINT, 0, 0);
  EXPECT_EQ(framebuffer::CompareWith(want, "button_pressed"), 0u);

  // The loop below reads the recorded calls, so the drawing done for the pressed button must be
  // gone first.
  framebuffer::Reset(kPaper);
  tPushButtonWidget invisible = MakeButton(position, 0, "ZOOM");
  Send(&invisible, WIDGET_MSG_PAINT, 0, 0);
  // Translating a colour touches no pixel, so it is the one operation allowed here.
  for (const framebuffer::Call& call : framebuffer::Calls()) {
    EXPECT_EQ(call.op, Op::ColorTranslate) << "style 0 draws nothing";
  }
  EXPECT_EQ(framebuffer::PixelAt(60, 60), kPaper);
}

TEST_F(PushButtonTest, OutlineIsDrawnOnTheEdge) {
  const tRectangle position{40, 40, 99, 79};
  tPushButtonWidget button = MakeButton(position, PB_STYLE_FILL | PB_STYLE_OUTLINE, nullptr);
  button.ui32OutlineColor = 0xFFFF00;
  Send(&button, WIDGET_MSG_PAINT, 0, 0);
  const std::uint16_t outline = framebuffer::Translate(0xFFFF00), fill = framebuffer::Translate(kFill);
  for (int x = 40; x <= 99; ++x) {
    EXPECT_EQ(framebuffer::PixelAt(x, 40), outline);
    EXPECT_EQ(framebuffer::PixelAt(x, 79), outline);
  }
  for (int y = 40; y <= 79; ++y) {
    EXPECT_EQ(framebuffer::PixelAt(40, y), outline);
    EXPECT_EQ(framebuffer::PixelAt(99, y), outline);
  }
  // The first pixel inside the corner still has the fill, so the outline is one pixel thick there.
  EXPECT_EQ(framebuffer::PixelAt(41, 41), fill);
}

TEST_F(PushButtonTest, ClickRules) {
  const tRectangle position{10, 10, 49, 29};
  // Rows run in order on one button, so each starts from the state the row before left.
  // clicksAfter is a running total, not the clicks of that step.
  struct Step {
    std::uint32_t msg;
    std::int32_t x, y;
    std::int32_t claimed;
    bool pressedAfter;
    std::size_t clicksAfter;
  };
  // Without PB_STYLE_RELEASE_NOTIFY the click comes with the down. Moving off the button loses the
  // claim but not the pressed bit, which only the up clears.
  const Step pressOnDown[] = {
      {WIDGET_MSG_PTR_DOWN, 9, 15, 0, false, 0},   // left of the button
      {WIDGET_MSG_PTR_DOWN, 30, 30, 0, false, 0},  // below it
      {WIDGET_MSG_PTR_DOWN, 10, 10, 1, true, 1},   // top-left corner is inside
      {WIDGET_MSG_PTR_MOVE, 49, 29, 1, true, 1},   // bottom-right corner too
      {WIDGET_MSG_PTR_MOVE, 50, 29, 0, true, 1},
      {WIDGET_MSG_PTR_UP, 60, 60, 0, false, 1},  // up outside: released, not claimed
      {WIDGET_MSG_PTR_DOWN, 20, 20, 1, true, 2},
      {WIDGET_MSG_PTR_UP, 20, 20, 1, false, 2},
  };
  tPushButtonWidget button = MakeButton(position, PB_STYLE_FILL | PB_STYLE_TEXT, "OK");
  for (const Step& s : pressOnDown) {
    SCOPED_TRACE(testing::Message() << "msg " << s.msg << " at (" << s.x << ", " << s.y << ")");
    EXPECT_EQ(Send(&button, s.msg, s.x, s.y), s.claimed);
    EXPECT_EQ((button.ui32Style & PB_STYLE_PRESSED) != 0, s.pressedAfter);
    EXPECT_EQ(g_clicks.size(), s.clicksAfter);
  }
  ASSERT_FALSE(g_clicks.empty());
  EXPECT_EQ(g_clicks[0], &button.sBase);

  // The second table counts from zero again.
  g_clicks.clear();
  // With release notify the click waits for the up, and only an up inside counts: x = 70 is past
  // the right edge at 49, so it clears the pressed bit without a click.
  const Step pressOnRelease[] = {
      {WIDGET_MSG_PTR_DOWN, 20, 20, 1, true, 0},
      {WIDGET_MSG_PTR_UP, 70, 20, 0, false, 0},  // released outside: no click
      {WIDGET_MSG_PTR_DOWN, 20, 20, 1, true, 0},
      {WIDGET_MSG_PTR_UP, 21, 21, 1, false, 1},
  };
  tPushButtonWidget onRelease =
      MakeButton(position, PB_STYLE_FILL | PB_STYLE_TEXT | PB_STYLE_RELEASE_NOTIFY, "OK");
  for (const Step& s : pressOnRelease) {
    SCOPED_TRACE(testing::Message() << "release-notify msg " << s.msg << " at (" << s.x << ", " << s.y
                                    << ")");
    EXPECT_EQ(Send(&onRelease, s.msg, s.x, s.y), s.claimed);
    EXPECT_EQ((onRelease.ui32Style & PB_STYLE_PRESSED) != 0, s.pressedAfter);
    EXPECT_EQ(g_clicks.size(), s.clicksAfter);
  }
}

TEST_F(PushButtonTest, DownPaintsPressedBeforeTheCallbackRuns) {
  const tRectangle position{10, 10, 49, 29};
  tPushButtonWidget button = MakeButton(position, PB_STYLE_FILL | PB_STYLE_TEXT, "OK");
  // Static so that the captureless lambda can write to it. It outlives the test body, hence the
  // separate reset on the next line.
  static std::uint16_t seenByCallback;
  seenByCallback = 0;
  // One pixel in from the corner, away from the centred caption, so the pixel shows the fill.
  g_afterClick = [](tWidget*) { seenByCallback = framebuffer::PixelAt(11, 11); };
  Send(&button, WIDGET_MSG_PTR_DOWN, 20, 20);
  EXPECT_EQ(seenByCallback, framebuffer::Translate(kPress));
}

// A navigation button: its callback removes it from the tree (a screen change).
tPushButtonWidget* g_navigation = nullptr;

TEST_F(PushButtonTest, ButtonThatRemovesItselfStaysPressed) {
  tPushButtonWidget next = MakeButton({200, 195, 319, 239}, PB_STYLE_FILL | PB_STYLE_TEXT, "NEXT");
  g_navigation = &next;
  g_afterClick = [](tWidget* widget) {
    WidgetRemove(widget);
    framebuffer::Reset(kPaper);  // the next screen clears the display
  };
  WidgetAdd(&g_sRoot, &next.sBase);
  ShowOnScreen(&next);
  // Both messages are only queued here. The down is delivered first, and its callback removes the
  // button, so the up that follows finds no captor to clear the pressed bit.
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 250, 210);
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 250, 210);
  WidgetMessageQueueProcess();
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_NE(next.ui32Style & PB_STYLE_PRESSED, 0u) << "the up reached no captor";
  EXPECT_EQ(framebuffer::PixelAt(201, 196), kPaper) << "nothing repainted the removed button";

  // Its screen is shown again: the paint request finds it still pressed.
  g_afterClick = nullptr;
  WidgetAdd(&g_sRoot, &next.sBase);
  WidgetMessageQueueAdd(&next.sBase, WIDGET_MSG_PAINT, 0, 0, false, false);
  WidgetMessageQueueProcess();
  EXPECT_EQ(framebuffer::PixelAt(201, 196), framebuffer::Translate(kPress));
}

TEST_F(PushButtonTest, ButtonThatStaysGetsTheUpAndItsCurrentFill) {
  tPushButtonWidget sin = MakeButton({0, 60, 79, 99}, PB_STYLE_FILL | PB_STYLE_TEXT, "SIN");
  g_navigation = &sin;
  // The new fill has the same value as kPress, so the first pixel check below cannot tell the two
  // apart.
  g_afterClick = [](tWidget*) { g_navigation->ui32FillColor = 0x8B0000; };  // chosen: highlighted
  WidgetAdd(&g_sRoot, &sin.sBase);
  ShowOnScreen(&sin);
  WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, 5, 65);
  WidgetMessageQueueProcess();
  EXPECT_EQ(framebuffer::PixelAt(1, 61), framebuffer::Translate(kPress));
  // Makes the last pixel check decisive: a repaint as still pressed would show black and a
  // remembered old fill would show kFill, so only the current ui32FillColor gives 0x8B0000.
  sin.ui32PressFillColor = 0x000000;
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, 300, 10);  // released anywhere: the captor gets it
  WidgetMessageQueueProcess();
  EXPECT_EQ(sin.ui32Style & PB_STYLE_PRESSED, 0u);
  EXPECT_EQ(framebuffer::PixelAt(1, 61), framebuffer::Translate(0x8B0000));
  // The up adds no click, because this button notifies on the down.
  EXPECT_EQ(g_clicks.size(), 1u);
}

}  // namespace
