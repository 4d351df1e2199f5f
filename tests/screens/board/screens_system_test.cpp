// The screens of the firmware image on fgsim: a finger on the emulated touch
// panel walks through every screen; the emulated LCD's pixels and the
// firmware's globals show what each touch did.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sim_support/firmware_fixture.h"

namespace {

using fgsim::fromMillis;

using fgsim::rgb565;

class ScreensOnBoard : public fgsim::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    // Start-up with the two-second splash, then the home screen's boxes and
    // (in the first loop pass) its button paints.
    ASSERT_TRUE(machine().runUntilFunction("homeScreen", fromMillis(10000)))
        << "start-up never reached homeScreen";
    runMs(1000);
  }

  // A finger held long enough for the debouncer, lifted, and time for the
  // screen change it causes to reach the LCD.
  void touch(int x, int y) {
    FirmwareTest::touch(x, y, 60);
    runMs(600);
  }

  char screenCode() const { return peek<char>("screenChar"); }
  // g_sRoot.psChild: the first button in the tree (0 when the tree is empty).
  std::uint32_t firstChild() const { return machine().read32(machine().symbolAddress("g_sRoot") + 12); }

  // Runs until the channel's periodic plot has been called and drawn.
  void awaitPlot(const char* plotFunction) {
    ASSERT_TRUE(machine().runUntilFunction(plotFunction, fromMillis(3000))) << plotFunction << " never ran";
    runMs(600);
  }
};

TEST_F(ScreensOnBoard, TouchThroughEveryScreen) {
  EXPECT_EQ(screenCode(), 'a');
  EXPECT_EQ(pixel(232, 197), rgb565(0x00008B)) << "home NEXT painted";
  EXPECT_EQ(pixel(1, 1), rgb565(0xB22222)) << "title bar";

  touch(150, 88);  // channel-1 SQR
  EXPECT_EQ(peek<char>("ch1"), 's');
  EXPECT_EQ(pixel(122, 71), rgb565(0x8B0000)) << "chosen waveform highlighted after release";
  EXPECT_EQ(pixel(22, 71), rgb565(0x00008B)) << "SIN not highlighted";

  touch(275, 217);  // NEXT
  EXPECT_EQ(screenCode(), 'b');
  EXPECT_EQ(pixel(11, 50), rgb565(0x1E90FF)) << "frequency value box";
  EXPECT_EQ(peekString("freqStr"), "Freq:2.0Hz");

  touch(192, 42);  // frequency coarse plus
  EXPECT_EQ(peek<float>("freq"), 7.0f);
  EXPECT_EQ(peekString("freqStr"), "Freq:7.0Hz");
  touch(272, 168);  // amplitude fine minus
  EXPECT_EQ(peekString("ampStr"), "Amp:0.9V");

  touch(275, 217);  // NEXT to channel 2
  EXPECT_EQ(screenCode(), 'c');
  touch(275, 217);  // NEXT to the channel-1 waveform
  EXPECT_EQ(screenCode(), 'd');
  EXPECT_EQ(pixel(2, 17), rgb565(0x000000)) << "value box empty until the first plot";

  awaitPlot("print_waveform_ch1");
  // Square at amplitude 0.9 (the float nearest 1.0 - 0.1): sample -1 x 0.9 x 20
  // rounds to -18 in single precision, so column 0 lies on row 92.
  ASSERT_EQ(peek<float>("amp"), 0.9f);
  EXPECT_EQ(pixel(0, 92), rgb565(0x00FFFF)) << "trace pixel";
  EXPECT_EQ(pixel(1, 92), rgb565(0x00FFFF));
  EXPECT_NE(pixel(0, 93), rgb565(0x00FFFF));
  EXPECT_EQ(pixel(2, 17), rgb565(0x1E90FF)) << "frequency value box after the plot";
  EXPECT_EQ(pixel(200, 194), rgb565(0x696969)) << "grid row over the name box";

  touch(10, 100);  // zoom-in area
  EXPECT_EQ(peek<std::uint16_t>("zoom_scale"), 2);

  touch(280, 217);  // NEXT to the channel-2 waveform
  EXPECT_EQ(screenCode(), 'e');
  awaitPlot("print_waveform_ch2");
  EXPECT_EQ(pixel(0, 110), rgb565(0xADFF2F)) << "channel-2 sine starts on the zero line";

  touch(280, 217);  // END
  EXPECT_EQ(screenCode(), 'a');
  EXPECT_EQ(firstChild(), 0u) << "the tree is empty after END";
  // END draws the splash inside the message delivery; when the press came
  // during a plot that delivery starts late, so wait for the main loop's next
  // pass before taking the picture.
  ASSERT_TRUE(machine().runUntilFunction("WidgetMessageQueueProcess", fromMillis(1000)));
  const std::vector<std::uint16_t> splash = board().screen();
  touch(275, 217);
  touch(150, 88);
  EXPECT_EQ(board().screen(), splash) << "touches change nothing after END";
  EXPECT_EQ(screenCode(), 'a');

  const fgsim::Stats stats = machine().stats();
  RecordProperty("stack_peak_bytes", static_cast<int>(stats.stackPeak));
  EXPECT_LE(stats.stackPeak, 512u) << "the walk overflowed the 512-byte stack";
  EXPECT_EQ(stats.faults, 0u);
}

}  // namespace

namespace {

// ---- Taps while nothing is on the screen yet ----
// A tap made during the splash or while a screen is being built is dropped:
// the screen that comes up is pixel for pixel a clean build of it, and its
// buttons react to the next tap.

constexpr int kNextX = 275;
constexpr int kNextY = 217;

struct TapCase {
  const char* name;
  int splashTaps;      // taps during the splash, 120 ms apart, cycling over buttons
  int nextTaps;        // quick taps on home NEXT (60 ms down, 60 ms up)
  int tapsWhileBuild;  // short taps on step buttons while the channel-1 screen builds
  char screen;         // the screen that must be up at the end
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class TapsOnBoard : public fgsim::FirmwareTest, public testing::WithParamInterface<TapCase> {
 protected:
  void quickTap(int x, int y, double downMs = 60, double upMs = 60) {
    FirmwareTest::touch(x, y, downMs);
    runMs(upMs);
  }
  void untilHomeIsUp() {
    runUntilFunction("homeScreen", 5000);
    runMs(1000);
  }
  // What the panel shows after a clean start and, for 'b', one tap on NEXT.
  static std::vector<std::uint16_t> cleanBuild(char screen) {
    TapsOnBoard clean;
    clean.SetUp();
    clean.untilHomeIsUp();
    if (screen == 'b') {
      clean.quickTap(kNextX, kNextY);
      clean.runMs(1500);
    }
    std::vector<std::uint16_t> pixels = clean.board().screen();
    clean.TearDown();
    return pixels;
  }
  void TestBody() override {}
};

std::size_t differingPixels(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

TEST_P(TapsOnBoard, ScreenIsACleanBuildAndItsButtonsReact) {
  const TapCase& c = GetParam();
  // Splash from about 0.3 s to 2.3 s: taps on home NEXT, END, SIN and SQR places.
  const int places[4][2] = {{kNextX, kNextY}, {40, 217}, {55, 90}, {150, 88}};
  if (c.splashTaps > 0) {
    runMs(900);
    for (int i = 0; i < c.splashTaps; ++i) quickTap(places[i % 4][0], places[i % 4][1]);
  }
  untilHomeIsUp();
  for (int i = 0; i < c.nextTaps; ++i) quickTap(kNextX, kNextY);
  if (c.tapsWhileBuild > 0) {
    board().fingerDown(kNextX, kNextY);
    runUntilFunction("freqAmpSelScreenCh1", 1000);
    board().fingerUp();
    runMs(30);
    // Frequency coarse plus; the fourth press starts about 180 ms after the build began,
    // before that button is painted.
    for (int i = 0; i < c.tapsWhileBuild; ++i) quickTap(192, 42, 30, 20);
  }
  runMs(1500);
  ASSERT_EQ(peek<char>("screenChar"), c.screen);
  EXPECT_EQ(peek<float>("freq"), 2.0f) << "a tap made before the screen was up acted on it";
  EXPECT_EQ(peek<char>("ch1"), 'n');
  const std::vector<std::uint16_t> want = cleanBuild(c.screen);
  EXPECT_EQ(differingPixels(board().screen(), want), 0u) << "pixels differing from a clean build";
  const std::uint32_t peak = machine().stats().stackPeak;
  EXPECT_LE(peak, 512u);
  RecordProperty("stackPeakBytes", static_cast<int>(peak));
  // The visible NEXT reacts to one tap.
  quickTap(kNextX, kNextY);
  runMs(1000);
  EXPECT_EQ(peek<char>("screenChar"), c.screen + 1);
}

const TapCase kTapCases[] = {
    {"OneTapDuringSplash", 1, 0, 0, 'a'},        {"TenTapsDuringSplash", 10, 0, 0, 'a'},
    {"DoubleTapOnNext", 0, 2, 0, 'b'},           {"TripleTapOnNext", 0, 3, 0, 'b'},
    {"FourTapsWhileScreenBuilds", 0, 0, 4, 'b'},
};

INSTANTIATE_TEST_SUITE_P(Taps, TapsOnBoard, testing::ValuesIn(kTapCases),
                         [](const testing::TestParamInfo<TapCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// ---- Taps while the main loop redraws, and while a screen paints ----
// Every tap on a painted button acts, however busy the main loop is; a press
// that began before its button was painted does not. Each case ends in the
// screen compared with a clean build of the same state on a fresh board.

enum class Moment {
  kDuringPlot,   // quick taps while the channel-1 plot redraws (the loop is blocked)
  kStepByStep,   // quick taps, each while the previous one's value box redraws
  kDuringPaint,  // one press on the channel-1 screen while its buttons paint
};

struct RedrawTapCase {
  const char* name;
  Moment moment;
  int taps;
  double afterPaintMs;  // kDuringPaint: press start minus the time coarse plus is painted
  float freq;           // the frequency the taps leave
  std::uint16_t zoom;   // the channel-1 zoom they leave
};

void PrintTo(const RedrawTapCase& c, std::ostream* os) { *os << c.name; }

constexpr int kZoomInX = 10, kZoomInY = 100;
constexpr int kCoarsePlusX = 192, kCoarsePlusY = 42;
// Coarse plus's top-left pixel: its fill reaches it first.
constexpr int kCoarsePlusPosX = 160, kCoarsePlusPosY = 24;
constexpr int kFinePlusX = 192, kFinePlusY = 84;

// A board booted to its idle home screen, and a tap: pressed `downMs`, then `upMs` of running.
class OnHomeScreen : public fgsim::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    runUntilFunction("homeScreen", 5000);
    runMs(1000);
  }
  void tap(int x, int y, double downMs, double upMs) {
    FirmwareTest::touch(x, y, downMs);
    runMs(upMs);
  }
};

class RedrawTaps : public OnHomeScreen, public testing::WithParamInterface<RedrawTapCase> {
 protected:
  void tap(int x, int y, double downMs = 60, double upMs = 600) { OnHomeScreen::tap(x, y, downMs, upMs); }
  // Home NEXT held until the channel-1 screen's build begins; returns that moment.
  double openChannel1() {
    board().fingerDown(kNextX, kNextY);
    runUntilFunction("freqAmpSelScreenCh1", 1000);
    const double start = nowMs();
    board().fingerUp();
    return start;
  }
  // Runs in 1 ms steps until the pixel has the colour; the time it first does.
  double paintedAt(int x, int y, std::uint32_t colour) {
    for (int i = 0; i < 1000 && pixel(x, y) != rgb565(colour); ++i) runMs(1);
    EXPECT_EQ(pixel(x, y), rgb565(colour)) << "never painted";
    return nowMs();
  }
  void openChannel1Wave() {
    openChannel1();
    runMs(600);
    tap(kNextX, kNextY);
    tap(kNextX, kNextY);
    ASSERT_EQ(peek<char>("screenChar"), 'd');
  }
  // A fresh board brought to the state the case's taps leave, by serial
  // command and slow taps; also how long after its build began the channel-1
  // screen paints coarse plus.
  struct CleanBuild {
    std::vector<std::uint16_t> pixels;
    double coarsePlusPaintMs = 0;
  };
  static CleanBuild cleanBuild(const RedrawTapCase& c);
  // The panel once everything has been drawn: after a plot has run whole, as
  // the periodic redraw repaints the waveform screen again and again.
  std::vector<std::uint16_t> settledScreen(Moment moment) {
    runMs(1500);
    if (moment == Moment::kDuringPlot) {
      runUntilFunction("print_waveform_ch1", 3000);
      runMs(400);
    }
    return board().screen();
  }
  void TestBody() override {}
};

RedrawTaps::CleanBuild RedrawTaps::cleanBuild(const RedrawTapCase& c) {
  RedrawTaps clean;
  clean.SetUp();
  CleanBuild out;
  if (c.freq != 2.0f) clean.type("1F" + std::to_string(static_cast<int>(c.freq)) + "\r");
  if (c.moment == Moment::kDuringPlot) {
    clean.openChannel1Wave();
    for (int i = 1; i < c.zoom; i *= 2) clean.tap(kZoomInX, kZoomInY);
  } else {
    const double start = clean.openChannel1();
    out.coarsePlusPaintMs = clean.paintedAt(kCoarsePlusPosX, kCoarsePlusPosY, 0x00008B) - start;
  }
  out.pixels = clean.settledScreen(c.moment);
  clean.TearDown();
  return out;
}

TEST_P(RedrawTaps, EveryTapOnAPaintedButtonActsAndTheScreenIsACleanBuild) {
  const RedrawTapCase& c = GetParam();
  const CleanBuild want = cleanBuild(c);
  switch (c.moment) {
    case Moment::kDuringPlot:
      openChannel1Wave();
      // The periodic redraw has begun; the taps land while it and their own plots run.
      runUntilFunction("print_waveform_ch1", 3000);
      for (int i = 0; i < c.taps; ++i) tap(kZoomInX, kZoomInY, 40, 30);
      break;
    case Moment::kStepByStep:
      openChannel1();
      runMs(600);
      for (int i = 0; i < c.taps; ++i) tap(kFinePlusX, kFinePlusY, 30, 25);
      break;
    case Moment::kDuringPaint: {
      const double start = openChannel1();
      RecordProperty("coarsePlusPaintedMs", static_cast<int>(want.coarsePlusPaintMs));
      runUntilMs(start + want.coarsePlusPaintMs + c.afterPaintMs);
      tap(kCoarsePlusX, kCoarsePlusY, 60, 0);
      break;
    }
  }
  const std::vector<std::uint16_t> got = settledScreen(c.moment);
  EXPECT_EQ(peek<float>("freq"), c.freq);
  EXPECT_EQ(peek<std::uint16_t>("zoom_scale"), c.zoom);
  EXPECT_EQ(differingPixels(got, want.pixels), 0u) << "pixels differing from a clean build";
  EXPECT_LE(machine().stats().stackPeak, 512u);
}

const RedrawTapCase kRedrawTapCases[] = {
    {"ZoomInFourTimesDuringAPlot", Moment::kDuringPlot, 4, 0, 2.0f, 16},
    {"FinePlusSixTimesQuickly", Moment::kStepByStep, 6, 0, 8.0f, 1},
    {"CoarsePlusPressedAsItIsPainted", Moment::kDuringPaint, 1, 0, 7.0f, 1},
    {"CoarsePlusPressed16msAfterItsPaint", Moment::kDuringPaint, 1, 16, 7.0f, 1},
    {"CoarsePlusPressed32msAfterItsPaint", Moment::kDuringPaint, 1, 32, 7.0f, 1},
    {"CoarsePlusPressed40msBeforeItsPaint", Moment::kDuringPaint, 1, -40, 2.0f, 1},
};

INSTANTIATE_TEST_SUITE_P(RedrawTaps, RedrawTaps, testing::ValuesIn(kRedrawTapCases),
                         [](const testing::TestParamInfo<RedrawTapCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// ---- Value texts: no pixel of an earlier text stays on the screen ----
// "Freq:10.0Hz" is wider than its value box. Each value box, with the columns
// its widest text can reach, must look the same whatever text was there
// before: the first picture of each text (seen after narrower ones) is the
// reference for every later showing of it.

struct Band {
  const char* name;
  int x0, y0, x1, y1;
  const char* textSymbol;
};

class ValueTexts : public OnHomeScreen {
 protected:
  void tap(int x, int y) { OnHomeScreen::tap(x, y, 60, 300); }
  std::vector<std::uint16_t> picture(const Band& b) const {
    std::vector<std::uint16_t> out;
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) out.push_back(pixel(x, y));
    return out;
  }
  // Compares each band with its text's first picture; `step` names the moment.
  void check(const std::vector<Band>& bands, const std::string& step) {
    for (const Band& b : bands) {
      const std::string text = peekString(b.textSymbol);
      const auto [it, first] = seen_.emplace(std::string(b.name) + " " + text, picture(b));
      if (first) continue;
      ++compared_;
      EXPECT_EQ(differingPixels(picture(b), it->second), 0u)
          << b.name << " shows " << text << " after " << step << ": pixels of an earlier text remain";
    }
  }
  std::map<std::string, std::vector<std::uint16_t>> seen_;
  int compared_ = 0;
};

// Step buttons: coarse plus, coarse minus, fine plus, fine minus of one value.
struct StepRow {
  int coarsePlusY, finePlusY;
};
constexpr StepRow kFreqRow{42, 84};
constexpr StepRow kAmpRow{126, 168};
constexpr int kPlusX = 192, kMinusX = 272;

TEST_F(ValueTexts, FrequencyAndAmplitudeScreensLeaveNoPixelOfAnEarlierText) {
  for (int channel = 1; channel <= 2; ++channel) {
    tap(kNextX, kNextY);  // home to channel 1, or channel 1 to channel 2
    runMs(300);
    ASSERT_EQ(peek<char>("screenChar"), channel == 1 ? 'b' : 'c');
    const std::vector<Band> bands = {
        {"frequency box", 0, 49, 89, 79, channel == 1 ? "freqStr" : "freqStrCh2"},
        {"amplitude box", 0, 149, 89, 179, channel == 1 ? "ampStr" : "ampStrCh2"}};
    check(bands, "the build");
    struct Press {
      int x, y, times;
    };
    // Down to the smallest, up to the widest, and back by every step size.
    const Press presses[] = {
        {kMinusX, kFreqRow.finePlusY, 2},   {kPlusX, kFreqRow.finePlusY, 9},
        {kMinusX, kFreqRow.coarsePlusY, 1}, {kPlusX, kFreqRow.coarsePlusY, 1},
        {kMinusX, kFreqRow.finePlusY, 10},  {kPlusX, kAmpRow.finePlusY, 21},
        {kMinusX, kAmpRow.coarsePlusY, 2},  {kPlusX, kAmpRow.coarsePlusY, 2},
        {kMinusX, kAmpRow.finePlusY, 12},
    };
    for (const Press& p : presses) {
      for (int i = 0; i < p.times; ++i) {
        tap(p.x, p.y);
        check(bands, "a press at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
      }
    }
    EXPECT_EQ(peekString(bands[0].textSymbol), "Freq:1.0Hz") << "the presses ended at the lowest step";
  }
  EXPECT_GT(compared_, 60) << "too few texts shown a second time";
}

TEST_F(ValueTexts, WaveformScreensLeaveNoPixelOfAnEarlierText) {
  // To the channel-1 waveform screen, each NEXT once the screen before is painted.
  for (int i = 0; i < 3; ++i) {
    tap(kNextX, kNextY);
    runMs(300);
  }
  for (int channel = 1; channel <= 2; ++channel) {
    if (channel == 2) {
      tap(kNextX, kNextY);
      runMs(300);
    }
    ASSERT_EQ(peek<char>("screenChar"), channel == 1 ? 'd' : 'e');
    const std::string ch = std::to_string(channel);
    const std::vector<Band> bands = {
        {"frequency box", 0, 15, 159, 30, channel == 1 ? "freqStr" : "freqStrCh2"},
        {"amplitude box", 160, 15, 319, 30, channel == 1 ? "ampStr" : "ampStrCh2"}};
    // Every whole frequency up to the widest and back, the amplitude in half volts alongside.
    for (int step = 0; step <= 20; ++step) {
      const int hz = step <= 10 ? step : 20 - step;
      const int halfVolts = step <= 6 ? step : (step <= 12 ? 12 - step : step - 12);
      type(ch + "F" + std::to_string(hz) + "\r");
      type(ch + "A" + std::to_string(halfVolts / 2) + (halfVolts % 2 != 0 ? ".5" : "") + "\r");
      tap(kZoomInX, kZoomInY);  // redraws the plot and both value boxes
      check(bands, "setting " + std::to_string(hz) + " Hz");
    }
  }
  EXPECT_GT(compared_, 30) << "too few texts shown a second time";
}

}  // namespace

namespace {

// ---- Every button is wired to its own action ----
// Each case walks to a screen with slow taps, presses one button and checks
// the screen it leads to and the setting it changes. The walk in
// ScreensOnBoard covers the main path; these are the other buttons, each of
// which has a twin on another screen or channel that a slip in the wiring
// would call instead.

struct Point {
  int x, y;
};
constexpr Point kHomeNext{275, 217}, kHomeEnd{45, 217};
constexpr Point kSin1{55, 88}, kSqr1{155, 88}, kTri1{255, 88};
constexpr Point kSin2{55, 168}, kSqr2{155, 168}, kTri2{255, 168};
constexpr Point kFreqAmpBack{45, 217}, kFreqAmpNext{275, 217};
constexpr Point kCoarsePlus{192, 42}, kAmpFineMinus{272, 168};
constexpr Point kZoomIn{25, 80}, kZoomOut{293, 80};
constexpr Point kWaveBack{40, 217}, kWaveHome{120, 217}, kWaveLast{280, 217};

struct ButtonCase {
  const char* name;
  std::vector<Point> walk;  // from the home screen, each tap once the screen before is up
  Point press;
  char screen;         // the screen the press leads to
  const char* symbol;  // a setting the press changes ("" for none), and its value after
  double value;
  bool ends = false;  // END: the press leaves no button on the screen
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class EveryButton : public OnHomeScreen, public testing::WithParamInterface<ButtonCase> {
 protected:
  void tap(Point p) { OnHomeScreen::tap(p.x, p.y, 60, 600); }
  double setting(const std::string& symbol) const {
    if (symbol == "ch1" || symbol == "ch2") return peek<char>(symbol);
    if (symbol.starts_with("zoom")) return peek<std::int16_t>(symbol);
    return peek<float>(symbol);
  }
};

TEST_P(EveryButton, LeadsToItsScreenAndChangesItsSetting) {
  const ButtonCase& c = GetParam();
  for (const Point p : c.walk) tap(p);
  const std::string symbol = c.symbol;
  if (!symbol.empty()) {
    ASSERT_NE(setting(symbol), c.value) << "the walk already left the value";
  }
  tap(c.press);
  runMs(600);
  EXPECT_EQ(peek<char>("screenChar"), c.screen);
  if (!symbol.empty()) {
    EXPECT_EQ(setting(symbol), c.value) << symbol;
  }
  // g_sRoot.psChild: the first button in the tree.
  const std::uint32_t firstButton = machine().read32(machine().symbolAddress("g_sRoot") + 12);
  if (c.ends) {
    EXPECT_EQ(firstButton, 0u) << "buttons left after END";
  } else {
    EXPECT_NE(firstButton, 0u) << "no button on the screen";
  }
  EXPECT_EQ(machine().stats().faults, 0u);
  EXPECT_LE(machine().stats().stackPeak, 512u);
}

const std::vector<Point> kToFreqCh2{kHomeNext, kHomeNext};
const std::vector<Point> kToWaveCh1{kHomeNext, kHomeNext, kFreqAmpNext};
const std::vector<Point> kToWaveCh2{kHomeNext, kHomeNext, kFreqAmpNext, kWaveLast};

const ButtonCase kButtonCases[] = {
    {"HomeSinCh1", {kSqr1}, kSin1, 'a', "ch1", 'n'},
    {"HomeTriCh1", {}, kTri1, 'a', "ch1", 't'},
    {"HomeSinCh2", {kSqr2}, kSin2, 'a', "ch2", 'n'},
    {"HomeSqrCh2", {}, kSqr2, 'a', "ch2", 's'},
    {"HomeTriCh2", {}, kTri2, 'a', "ch2", 't'},
    {"HomeEnd", {}, kHomeEnd, 'a', "", 0, true},
    {"FreqAmpCh1Back", {kHomeNext}, kFreqAmpBack, 'a', "", 0},
    {"FreqAmpCh2Back", kToFreqCh2, kFreqAmpBack, 'b', "", 0},
    {"FreqAmpCh2CoarsePlus", kToFreqCh2, kCoarsePlus, 'c', "freqCh2", 7.0},
    {"FreqAmpCh2AmpFineMinus", kToFreqCh2, kAmpFineMinus, 'c', "ampCh2", 0.9f},
    {"WaveCh1Back", kToWaveCh1, kWaveBack, 'b', "", 0},
    {"WaveCh1Home", kToWaveCh1, kWaveHome, 'a', "", 0},
    {"WaveCh1ZoomOut",
     {kHomeNext, kHomeNext, kFreqAmpNext, kZoomIn, kZoomIn},
     kZoomOut,
     'd',
     "zoom_scale",
     2},
    {"WaveCh2Back", kToWaveCh2, kWaveBack, 'c', "", 0},
    {"WaveCh2Home", kToWaveCh2, kWaveHome, 'a', "", 0},
    {"WaveCh2ZoomIn", kToWaveCh2, kZoomIn, 'e', "zoom_scaleCh2", 2},
    {"WaveCh2ZoomOut",
     {kHomeNext, kHomeNext, kFreqAmpNext, kWaveLast, kZoomIn, kZoomIn},
     kZoomOut,
     'e',
     "zoom_scaleCh2",
     2},
};

INSTANTIATE_TEST_SUITE_P(EveryButton, EveryButton, testing::ValuesIn(kButtonCases),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
