// The waveform screens' plots as pixels, the zoom areas and the periodic
// redraw of the main loop.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "grDispMain/periodic_redraw.h"
#include "ui_fixture.h"

namespace screens_test {
namespace {

// Opens a waveform screen, plots into the framebuffer and reads the result back as pixels, mostly
// by listing the rows of a column that hold the trace colour. A table of pointers to each
// channel's settings and functions lets the same test run on both channels. Building a screen
// leaves the plot area black and a plot adds the grid, so one grid pixel tells whether a redraw
// took place. The last test feeds the main loop's redraw function with its own counters.
constexpr std::uint32_t kGrid = 0x696969;

// Everything a test needs to drive one channel. The pointers lead to the live settings, so writing
// through them changes what the next plot draws.
struct WaveChannel {
  const char* name;
  void (*build)();
  void (*plot)();
  char* code;
  float* frequency;
  float* amplitude;
  short* zoom;
  const tPushButtonWidget* zoomIn;
  const tPushButtonWidget* zoomOut;
  std::uint32_t trace;
};

const WaveChannel kWaves[] = {
    {"channel 1", displayWaveScreenCh1, print_waveform_ch1, &ch1, &freq, &amp, &zoom_scale, &zoomIncBut,
     &zoomDecBut, 0x00FFFF},
    {"channel 2", displayWaveScreenCh2, print_waveform_ch2, &ch2, &freqCh2, &ampCh2, &zoom_scaleCh2,
     &zoomIncButCh2, &zoomDecButCh2, 0xADFF2F},
};

class Plot : public ScreensTest {
 protected:
  static void open(const WaveChannel& w) {
    w.build();
    WidgetMessageQueueProcess();
  }
  static bool traceAt(const WaveChannel& w, int x, int y) {
    return framebuffer::PixelAt(x, y) == device(w.trace);
  }
  // Rows of column x that carry the trace colour.
  static std::vector<int> traceRows(const WaveChannel& w, int x) {
    std::vector<int> rows;
    for (int y = 0; y < 240; ++y)
      if (traceAt(w, x, y)) rows.push_back(y);
    return rows;
  }
};

TEST_F(Plot, SquareTwoHertzJoinsAtTheQuarterColumns) {
  for (const WaveChannel& w : kWaves) {
    SCOPED_TRACE(w.name);
    SetUp();
    *w.code = 's';
    open(w);
    w.plot();
    // The first and last columns are left out here and checked on their own below.
    for (int x = 1; x < 319; ++x) {
      const bool join = x == 80 || x == 160 || x == 240;
      // At 2 Hz the 320 columns hold two periods of 160, so the level changes every 80 columns:
      // columns 0 to 79 lie on row 90, 80 to 159 on row 130, 160 to 239 on row 90 again.
      const int level = (x / 80) % 2 == 0 ? 90 : 130;
      if (join) {
        // The vertical stroke stands in the first column of the new level and covers both levels,
        // 41 rows from 90 to 130.
        std::vector<int> want;
        for (int y = 90; y <= 130; ++y) want.push_back(y);
        EXPECT_EQ(traceRows(w, x), want) << "column " << x;
      } else {
        EXPECT_EQ(traceRows(w, x), std::vector<int>{level}) << "column " << x;
      }
    }
    EXPECT_EQ(traceRows(w, 0), std::vector<int>{90});
    EXPECT_EQ(traceRows(w, 319), std::vector<int>{130}) << "the last horizontal run ends in column 319";
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(framebuffer::Violations().empty()) << framebuffer::Violations().front();
  }
}

TEST_F(Plot, SineOneHertzStaysWithinRows91To129) {
  const WaveChannel& w = kWaves[0];
  // The waveform code is not set, so this plots the initial 'n'. One period fills the 320 columns.
  freq = 1.0f;
  open(w);
  w.plot();
  // Both start values lie outside the screen, so a plot without any trace fails the checks below.
  int top = 240, bottom = -1;
  for (int x = 0; x < 320; ++x)
    for (int y : traceRows(w, x)) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(top, 91);
  EXPECT_EQ(bottom, 129);
  // Rows count downwards, so the curve leaves the middle row 110, is at its lowest a quarter of
  // the way across and at its highest near three quarters.
  EXPECT_TRUE(traceAt(w, 80, 129));
  EXPECT_TRUE(traceAt(w, 239, 91));
  EXPECT_TRUE(traceAt(w, 0, 110));
}

TEST_F(Plot, FlatLinesForZeroAndNaN) {
  const float nan = std::nanf("");
  struct Flat {
    char code;
    float frequency, amplitude;
    int row;
  };
  // One volt is 20 rows above the middle row 110: the square at 1 V lies on row 90, the triangle
  // at 2 V on row 70. A NaN frequency draws like 0 Hz and a NaN amplitude like 0 V.
  const Flat cases[] = {
      {'n', 0.0f, 1.0f, 110}, {'s', nan, 1.0f, 90}, {'t', 0.0f, 2.0f, 70}, {'s', 4.0f, nan, 110}};
  for (const Flat& c : cases) {
    SCOPED_TRACE(std::string(1, c.code));
    SetUp();
    const WaveChannel& w = kWaves[1];
    *w.code = c.code;
    *w.frequency = c.frequency;
    *w.amplitude = c.amplitude;
    open(w);
    w.plot();
    // ASSERT ends the test at the first wrong column instead of reporting up to 320 of them.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(traceRows(w, x), std::vector<int>{c.row}) << "column " << x;
  }
}

TEST_F(Plot, ValueBoxesAndGridAfterThePlot) {
  const WaveChannel& w = kWaves[0];
  freq = 12.0f;  // as a serial command might leave it before its clamp: the plot clamps
  open(w);
  // This pixel is read before and after the plot, because the grid's row 194 runs over the top row
  // of the name box.
  EXPECT_EQ(framebuffer::PixelAt(200, 194), device(0xB22222)) << "name box before the first plot";
  w.plot();
  // The clamp is written back to the setting itself, not just applied to the drawing and the text.
  EXPECT_EQ(freq, 10.0f);
  EXPECT_STREQ(freqStr, "Freq:10.0Hz");
  EXPECT_STREQ(ampStr, "Amp:1.0V");
  EXPECT_EQ(framebuffer::PixelAt(0, 30), device(0x1E90FF)) << "frequency box";
  EXPECT_EQ(framebuffer::PixelAt(319, 15), device(0x1E90FF)) << "amplitude box";
  EXPECT_EQ(framebuffer::PixelAt(200, 194), device(kGrid)) << "grid row 194 over the name box";
  EXPECT_EQ(framebuffer::PixelAt(200, 195), device(0xB22222));
  EXPECT_EQ(framebuffer::PixelAt(300, 35), device(kGrid));
  EXPECT_EQ(framebuffer::PixelAt(79, 180), device(kGrid));
  EXPECT_EQ(framebuffer::CallsOf(framebuffer::Op::Flush).size(), 1u) << "only the screen build flushes";
}

TEST_F(Plot, ZoomSixteenWidensEachPoint) {
  const WaveChannel& w = kWaves[0];
  ch1 = 't';
  freq = 1.0f;
  amp = 3.0f;
  zoom_scale = 16;
  open(w);
  w.plot();
  for (int x = 0; x < 319; ++x) {
    // At factor 16 each point covers 16 columns, so columns 32 to 47 all show y_axis[2] and the
    // screen holds the 20 points 0 to 19.
    const int level = y_axis[x / 16];
    EXPECT_TRUE(traceAt(w, x, level)) << "column " << x;
    EXPECT_EQ(y_axis_zoomed[x], level);
  }
  EXPECT_TRUE(traceAt(w, 319, y_axis[19]));
  // Without a difference between the points, a flat line would pass the column checks as well.
  EXPECT_NE(y_axis[19], y_axis[0]) << "the ramp climbs over the first 20 points";
}

TEST_F(Plot, ZoomAreasStepTheFactorAndRedraw) {
  for (const WaveChannel& w : kWaves) {
    SCOPED_TRACE(w.name);
    SetUp();
    open(w);
    const std::pair<int, int> inArea{10, 100}, outArea{300, 100};
    // The factor doubles from 1 with each touch and stays at 16 on the fifth; the way down halves
    // it and stays at 1.
    const short upWants[] = {2, 4, 8, 16, 16};
    for (short want : upWants) {
      // Clearing the picture first means the grid pixel must come from the plot this touch causes.
      framebuffer::Reset();
      touch(inArea.first, inArea.second);
      EXPECT_EQ(*w.zoom, want);
      EXPECT_EQ(framebuffer::PixelAt(159, 40), device(kGrid)) << "redrawn at once";
    }
    const short downWants[] = {8, 4, 2, 1, 1};
    for (short want : downWants) {
      framebuffer::Reset();
      touch(outArea.first, outArea.second);
      EXPECT_EQ(*w.zoom, want);
      EXPECT_EQ(framebuffer::PixelAt(159, 40), device(kGrid)) << "redrawn at once";
    }
    // Edges of the invisible areas.
    struct Probe {
      int x, y;
      short want;
    };
    // The probes build on each other, starting from a factor of 1. The corners (0,30) and (49,129)
    // of the zoom-in area raise it to 2 and 4, and the corners (269,30) and (318,129) of the
    // zoom-out area bring it back to 2 and 1. The other points lie just outside and leave it
    // alone.
    const Probe probes[] = {{319, 100, 1}, {300, 130, 1}, {49, 130, 1},  {0, 30, 2},
                            {49, 129, 4},  {269, 30, 2},  {318, 129, 1}, {50, 100, 1}};
    for (const Probe& p : probes) {
      touch(p.x, p.y);
      EXPECT_EQ(*w.zoom, p.want) << "touch at " << p.x << "," << p.y;
    }
    EXPECT_EQ(cornerOf(*w.zoomIn), device(0x000000)) << "the zoom areas paint nothing";
  }
}

TEST_F(Plot, ZoomPersistsAcrossScreens) {
  displayWaveScreenCh1();
  WidgetMessageQueueProcess();
  // Three touches take the factor from 1 through 2 and 4 to 8.
  for (int i = 0; i < 3; ++i) touch(10, 100);
  ASSERT_EQ(zoom_scale, 8);
  touch(backHomeButWFS);
  touch(nextButHS);
  touch(nextButFAS);
  touch(nextButFASCh2);
  EXPECT_EQ(screenChar, 'd');
  EXPECT_EQ(zoom_scale, 8);
  EXPECT_EQ(zoom_scaleCh2, 1);
}

// The plot area is clear before a plot and gridded after one.
bool plotted() { return framebuffer::PixelAt(159, 40) == device(kGrid); }

TEST_F(Plot, MainLoopRedrawsEvery100000thPassAndCountersPause) {
  int count1 = 0, count2 = 0;
  // screenChar is read anew on each pass, so a touch between two runs decides which counter moves
  // next.
  auto passes = [&](int n) {
    for (int i = 0; i < n; ++i) periodicRedraw(screenChar, count1, count2);
  };

  displayWaveScreenCh1();
  WidgetMessageQueueProcess();
  passes(99999);
  EXPECT_FALSE(plotted());
  passes(1);
  EXPECT_TRUE(plotted()) << "pass 100000";
  EXPECT_EQ(count1, 0);

  // The grid from the last redraw has to go, or plotted() would stay true.
  framebuffer::Reset();
  passes(60000);
  touch(nextCh2But);  // channel 2: count1 pauses at 60000
  EXPECT_EQ(count1, 60000);
  passes(99999);
  EXPECT_FALSE(plotted());
  EXPECT_EQ(count1, 60000);
  passes(1);
  EXPECT_TRUE(plotted()) << "channel-2 pass 100000";

  framebuffer::Reset();
  passes(30000);
  touch(backHomeButWFSCh2);  // home: no counter runs
  passes(200000);
  EXPECT_EQ(count1, 60000);
  EXPECT_EQ(count2, 30000);
  // Setting the code directly covers the screens without a plot: 100000 passes on each must move
  // neither counter.
  for (const char code : {'a', 'b', 'c'}) {
    screenChar = code;
    passes(100000);
  }
  EXPECT_EQ(count1, 60000);
  EXPECT_EQ(count2, 30000);

  touch(nextButHS);
  touch(nextButFAS);
  touch(nextButFASCh2);  // channel 1 again: 40000 passes left of its count
  // The channel-1 count stands at 60000, so the redraw is due after another 40000 passes, not
  // after a full 100000.
  framebuffer::Reset();
  passes(39999);
  EXPECT_FALSE(plotted());
  passes(1);
  EXPECT_TRUE(plotted()) << "the paused count continues";
  EXPECT_EQ(count1, 0);
}

}  // namespace
}  // namespace screens_test
