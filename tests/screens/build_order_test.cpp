// Each screen build draws its boxes at once, in order, and its buttons when
// the queue run reaches their paint requests, in the order they were queued.
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace screens_test {
namespace {

// Builds each screen in turn, drains the widget queue and compares the recorded rectangle fills
// with an expected list. Both sides become text first, so a missing, extra or reordered fill shows
// up as a differing line. The expected colours pass through device() before the comparison, while
// the recorded values are taken as they are.
struct Fill {
  int x1, y1, x2, y2;
  std::uint32_t colour;
};

std::string describe(const std::vector<Fill>& fills) {
  std::string text;
  for (const Fill& f : fills) {
    // A line such as "(160,194,239,239) B22222" takes 25 characters with its newline; snprintf
    // would cut a longer one rather than overrun the buffer.
    char line[64];
    std::snprintf(line, sizeof line, "(%d,%d,%d,%d) %06X\n", f.x1, f.y1, f.x2, f.y2, f.colour);
    text += line;
  }
  return text;
}

struct BuildCase {
  const char* name;
  void (*build)();
  std::vector<Fill> fills;
};

constexpr std::uint32_t kRed = 0xB22222, kValue = 0x1E90FF, kButton = 0x00008B;

// Both channels share this list, so their screens must match fill for fill: nine fills for the
// background and boxes, then ten for the buttons.
std::vector<Fill> freqAmpFills() {
  return {{0, 0, 319, 239, 0},           {0, 0, 319, 19, kRed},         {10, 49, 79, 79, kValue},
          {90, 39, 150, 59, kRed},       {90, 79, 150, 99, kRed},       {10, 149, 79, 179, kValue},
          {90, 129, 150, 149, kRed},     {90, 169, 150, 189, kRed},     {90, 194, 229, 239, kRed},
          {160, 24, 224, 60, kButton},   {240, 24, 304, 60, kButton},   {160, 66, 224, 102, kButton},
          {240, 66, 304, 102, kButton},  {160, 108, 224, 144, kButton}, {240, 108, 304, 144, kButton},
          {160, 150, 224, 186, kButton}, {240, 150, 304, 186, kButton}, {0, 195, 89, 238, kButton},
          {230, 195, 319, 238, kButton}};
}

// Three button fills, although the tree holds five buttons here: the two zoom areas paint nothing.
std::vector<Fill> waveFills() {
  return {{0, 0, 319, 239, 0},          {0, 0, 319, 14, kRed},      {160, 194, 239, 239, kRed},
          {80, 195, 159, 238, kButton}, {0, 195, 79, 238, kButton}, {240, 195, 319, 238, kButton}};
}

TEST_F(ScreensTest, BuildsDrawBoxesThenButtonsInOrder) {
  const BuildCase cases[] = {
      {"home",
       homeScreen,
       {{0, 0, 319, 239, 0},
        {0, 0, 319, 29, kRed},
        {0, 30, 60, 59, kRed},
        {0, 109, 60, 139, kRed},
        {90, 194, 229, 239, kRed},
        {20, 69, 89, 108, kButton},
        {120, 69, 189, 108, kButton},
        {220, 69, 289, 108, kButton},
        {0, 195, 89, 239, kButton},
        {230, 195, 319, 239, kButton},
        {20, 149, 89, 188, kButton},
        {120, 149, 189, 188, kButton},
        {220, 149, 289, 188, kButton}}},
      {"channel-1 frequency and amplitude", freqAmpSelScreenCh1, freqAmpFills()},
      {"channel-2 frequency and amplitude", freqAmpSelScreenCh2, freqAmpFills()},
      {"channel-1 waveform", displayWaveScreenCh1, waveFills()},
      {"channel-2 waveform", displayWaveScreenCh2, waveFills()},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest runs SetUp once per test, so the loop calls it again to give each case the
    // fixture's starting state.
    SetUp();
    c.build();
    WidgetMessageQueueProcess();
    std::vector<Fill> got;
    for (const framebuffer::Call& call : framebuffer::CallsOf(framebuffer::Op::RectFill))
      got.push_back({call.x1, call.y1, call.x2, call.y2, call.value});
    std::vector<Fill> want = c.fills;
    for (Fill& f : want) f.colour = device(f.colour);
    EXPECT_EQ(describe(got), describe(want));
  }
}

}  // namespace
}  // namespace screens_test
