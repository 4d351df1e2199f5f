/*
 * Gives each screen test the same starting state and lets it act as a finger on the display.
 * Copies of the button records are taken before the tests run, and SetUp writes them back once the
 * widget tree has been emptied. The touch helpers post a pointer message and drain the queue at
 * once, so the handlers have finished when they return. Tests then look at framebuffer pixels or
 * at the root's children, which are compared as text made of button names.
 */
#include "ui_fixture.h"

#include <cstring>

namespace screens_test {

// The order must match kNames in nameOf, which is read with the same index. A button added here
// but not there would make nameOf read past the end of its names; one left out is neither restored
// between tests nor named.
std::vector<tPushButtonWidget*> allButtons() {
  return {
      &sinButCh1,         &sqrButCh1,         &triButCh1,          &sinButCh2,           &sqrButCh2,
      &triButCh2,         &endButHS,          &nextButHS,          &freqCoarseIncButCh1, &freqCoarseDecButCh1,
      &freqFineIncButCh1, &freqFineDecButCh1, &ampCoarseIncButCh1, &ampCoarseDecButCh1,  &ampFineIncButCh1,
      &ampFineDecButCh1,  &backButFAS,        &nextButFAS,         &freqCoarseIncButCh2, &freqCoarseDecButCh2,
      &freqFineIncButCh2, &freqFineDecButCh2, &ampCoarseIncButCh2, &ampCoarseDecButCh2,  &ampFineIncButCh2,
      &ampFineDecButCh2,  &backButFASCh2,     &nextButFASCh2,      &zoomIncBut,          &zoomDecBut,
      &backFAButWFS,      &backHomeButWFS,    &nextCh2But,         &zoomIncButCh2,       &zoomDecButCh2,
      &backFAButWFSCh2,   &backHomeButWFSCh2, &endCh2But};
}

namespace {

// Taken during static initialisation, after the constant initialisation of
// the records and before any test touches them.
struct Saved {
  // Points to the live global record, which is not owned here.
  tPushButtonWidget* record;
  // A copy of the whole record, including its links to other widgets.
  tPushButtonWidget value;
};

std::vector<Saved> saveRecords() {
  std::vector<Saved> saved;
  for (tPushButtonWidget* b : allButtons()) saved.push_back({b, *b});
  return saved;
}

const std::vector<Saved> g_initialRecords = saveRecords();

std::string nameOf(const tWidget* w) {
  static const char* const kNames[] = {"sinButCh1",
                                       "sqrButCh1",
                                       "triButCh1",
                                       "sinButCh2",
                                       "sqrButCh2",
                                       "triButCh2",
                                       "endButHS",
                                       "nextButHS",
                                       "freqCoarseIncButCh1",
                                       "freqCoarseDecButCh1",
                                       "freqFineIncButCh1",
                                       "freqFineDecButCh1",
                                       "ampCoarseIncButCh1",
                                       "ampCoarseDecButCh1",
                                       "ampFineIncButCh1",
                                       "ampFineDecButCh1",
                                       "backButFAS",
                                       "nextButFAS",
                                       "freqCoarseIncButCh2",
                                       "freqCoarseDecButCh2",
                                       "freqFineIncButCh2",
                                       "freqFineDecButCh2",
                                       "ampCoarseIncButCh2",
                                       "ampCoarseDecButCh2",
                                       "ampFineIncButCh2",
                                       "ampFineDecButCh2",
                                       "backButFASCh2",
                                       "nextButFASCh2",
                                       "zoomIncBut",
                                       "zoomDecBut",
                                       "backFAButWFS",
                                       "backHomeButWFS",
                                       "nextCh2But",
                                       "zoomIncButCh2",
                                       "zoomDecButCh2",
                                       "backFAButWFSCh2",
                                       "backHomeButWFSCh2",
                                       "endCh2But"};
  const std::vector<tPushButtonWidget*> buttons = allButtons();
  // Widgets are identified by address, comparing the base part inside each record, because the
  // tree links base widgets rather than buttons.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (&buttons[i]->sBase == w) return kNames[i];
  return "?";
}

}  // namespace

std::vector<const tWidget*> tree() {
  std::vector<const tWidget*> children;
  // The limit of 64 ends the walk if the sibling links ever form a loop. The 38 listed buttons fit
  // well below it, so a sound list is not cut off.
  for (const tWidget* w = g_sRoot.psChild; w != nullptr && children.size() < 64; w = w->psNext)
    children.push_back(w);
  return children;
}

std::string names(const std::vector<const tWidget*>& widgets) {
  std::string text;
  for (const tWidget* w : widgets) text += nameOf(w) + " ";
  return text;
}

void ScreensTest::SetUp() {
  // A press left held by an earlier test is ended here, at a point outside the display. It is
  // processed while the old widgets are still linked in, before they are removed.
  WidgetPointerMessage(WIDGET_MSG_PTR_UP, -1, -1);
  WidgetMessageQueueProcess();
  while (g_sRoot.psChild != nullptr) WidgetRemove(g_sRoot.psChild);
  // This must follow the removal above, which still needs the current links; restoring first would
  // overwrite them in the middle of a linked tree.
  for (const Saved& s : g_initialRecords) *s.record = s.value;

  // The settings live outside the button records and have to be reset separately, or a value
  // changed by one test would leak into the next.
  freq = 2.0f;
  amp = 1.0f;
  freqCh2 = 2.0f;
  ampCh2 = 1.0f;
  ch1 = 'n';
  ch2 = 'n';
  zoom_scale = 1;
  zoom_scaleCh2 = 1;
  screenChar = 'a';
  // Cleared so that rows computed by an earlier test cannot pass for a new trace.
  std::memset(y_axis, 0, sizeof y_axis);
  std::memset(y_axis_zoomed, 0, sizeof y_axis_zoomed);
  std::memset(y_axisCh2, 0, sizeof y_axisCh2);
  std::memset(y_axis_zoomedCh2, 0, sizeof y_axis_zoomedCh2);

  GrContextInit(&sContext, &g_sKentec320x240x16_SSD2119);
  // Done last, so anything a handler drew while the queue was drained is wiped as well.
  framebuffer::Reset();
}

void ScreensTest::press(int x, int y) {
  // A result of 1 means the message was accepted. A failed ASSERT leaves only this function, so
  // touch would still go on to the release.
  ASSERT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_DOWN, x, y), 1);
  WidgetMessageQueueProcess();
}

void ScreensTest::release(int x, int y) {
  ASSERT_EQ(WidgetPointerMessage(WIDGET_MSG_PTR_UP, x, y), 1);
  // Press and release are drained separately, so the release meets whatever tree and state the
  // press handler left behind.
  WidgetMessageQueueProcess();
}

void ScreensTest::touch(const tPushButtonWidget& button) {
  const tRectangle& r = button.sBase.sPosition;
  // The position is read from the live record and halved in integers, so an odd sum lands half a
  // pixel towards the top left.
  touch((r.i16XMin + r.i16XMax) / 2, (r.i16YMin + r.i16YMax) / 2);
}

std::uint16_t ScreensTest::cornerOf(const tPushButtonWidget& button) {
  const tRectangle& r = button.sBase.sPosition;
  // The result is in the display's own 16-bit format, so compare it with device(rgb) and not with
  // a 24-bit colour.
  return framebuffer::PixelAt(r.i16XMin + 2, r.i16YMin + 2);
}

void ScreensTest::expectTree(std::initializer_list<const tPushButtonWidget*> want) {
  std::vector<const tWidget*> wanted;
  for (const tPushButtonWidget* b : want) wanted.push_back(&b->sBase);
  // Comparing names makes order count and lets a failure print both lists readably. An empty want
  // expects an empty tree.
  EXPECT_EQ(names(tree()), names(wanted));
}

}  // namespace screens_test
