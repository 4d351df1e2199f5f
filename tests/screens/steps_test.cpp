// The step buttons of both frequency and amplitude screens, through their
// callbacks: arithmetic, the decrement guard, the clamp in the redraw.
#include <cmath>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace screens_test {
namespace {

// Touches the step buttons on both channels and checks the stored value, its text and the value
// box. The order of these constants matters: they index the button array of a channel, and the
// four frequency steps come first so that one comparison separates frequency from amplitude. Tests
// build the screen, write a start value straight into the live setting and then press, so the
// step's arithmetic, the decrement guard and the redraw's clamp run together.
enum Step {
  FreqCoarseInc,
  FreqCoarseDec,
  FreqFineInc,
  FreqFineDec,
  AmpCoarseInc,
  AmpCoarseDec,
  AmpFineInc,
  AmpFineDec
};

// One channel's live settings, texts and boxes. The text pointers refer to the buffers the redraw
// writes, so they show the new text after each step without being fetched again.
struct Channel {
  const char* name;
  void (*build)();
  float* frequency;
  float* amplitude;
  const char* frequencyText;
  const char* amplitudeText;
  const tRectangle* freqRect;
  const tRectangle* ampRect;
  tPushButtonWidget* buttons[8];  // in Step order
};

const Channel kChannels[] = {
    {"channel 1",
     freqAmpSelScreenCh1,
     &freq,
     &amp,
     freqStr,
     ampStr,
     &freqRect,
     &ampRect,
     {&freqCoarseIncButCh1, &freqCoarseDecButCh1, &freqFineIncButCh1, &freqFineDecButCh1, &ampCoarseIncButCh1,
      &ampCoarseDecButCh1, &ampFineIncButCh1, &ampFineDecButCh1}},
    {"channel 2",
     freqAmpSelScreenCh2,
     &freqCh2,
     &ampCh2,
     freqStrCh2,
     ampStrCh2,
     &freqRectCh2,
     &ampRectCh2,
     {&freqCoarseIncButCh2, &freqCoarseDecButCh2, &freqFineIncButCh2, &freqFineDecButCh2, &ampCoarseIncButCh2,
      &ampCoarseDecButCh2, &ampFineIncButCh2, &ampFineDecButCh2}},
};

// Relies on the frequency steps standing before the amplitude steps in Step.
bool isFrequency(Step s) { return s <= FreqFineDec; }

class Steps : public ScreensTest {
 protected:
  void open(const Channel& c) {
    c.build();
    WidgetMessageQueueProcess();
  }
  // Presses the step button with a pointer message, as a user would.
  static void step(const Channel& c, Step s) { touch(*c.buttons[s]); }
  // Returns a reference, so that a test can both read the setting and assign a start value to it.
  static float& value(const Channel& c, Step s) { return isFrequency(s) ? *c.frequency : *c.amplitude; }
  static std::string text(const Channel& c, Step s) {
    return isFrequency(s) ? c.frequencyText : c.amplitudeText;
  }
};

struct OneStep {
  Step step;
  float start;
  float stored;
  const char* text;
};

// Coarse steps are 5 Hz and 1 V, fine steps 1 Hz and 0.1 V. A decrement that ends at or below zero
// becomes 1, and the redraw limits the result to 10 Hz and 3 V. So 5.5 Hz less a coarse step stays
// at 0.5, while 0.5 Hz would reach -4.5 and becomes 1.
TEST_F(Steps, SingleSteps) {
  const OneStep cases[] = {
      {FreqCoarseInc, 10.0f, 10.0f, "Freq:10.0Hz"},  // 15 clamped by the redraw
      {FreqFineInc, 10.0f, 10.0f, "Freq:10.0Hz"},
      {FreqFineDec, 1.0f, 1.0f, "Freq:1.0Hz"},    // 0 becomes 1
      {FreqCoarseDec, 3.0f, 1.0f, "Freq:1.0Hz"},  // -2 becomes 1
      {FreqCoarseDec, 5.0f, 1.0f, "Freq:1.0Hz"},  // 0 becomes 1
      {FreqCoarseDec, 6.0f, 1.0f, "Freq:1.0Hz"},  // 1, no guard action
      {FreqCoarseDec, 5.5f, 0.5f, "Freq:0.5Hz"},
      {FreqCoarseDec, 0.5f, 1.0f, "Freq:1.0Hz"},
      {FreqFineInc, 0.0f, 1.0f, "Freq:1.0Hz"},
      {FreqCoarseInc, 2.0f, 7.0f, "Freq:7.0Hz"},
      {AmpCoarseDec, 0.5f, 1.0f, "Amp:1.0V"},  // -0.5 becomes 1: the amplitude rises
      {AmpCoarseInc, 2.5f, 3.0f, "Amp:3.0V"},
      {AmpCoarseDec, 2.5f, 1.5f, "Amp:1.5V"},
      {AmpFineInc, 3.0f, 3.0f, "Amp:3.0V"},  // about 3.1, clamped
      {AmpFineDec, 0.05f, 1.0f, "Amp:1.0V"},
      {AmpFineDec, 0.1f, 0.1f - 0.1, "Amp:0.0V"},  // 0.1f lies above 0.1: a tiny positive rest, no guard
  };
  for (const Channel& c : kChannels) {
    for (const OneStep& s : cases) {
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(s.step) + " from " +
                   std::to_string(s.start));
      SetUp();
      open(c);
      value(c, s.step) = s.start;
      // Building the screen has already filled this box once; without clearing the record here the
      // count below would be 2.
      framebuffer::ClearCalls();
      step(c, s.step);
      EXPECT_EQ(value(c, s.step), s.stored);
      EXPECT_EQ(text(c, s.step), s.text);
      // Only the value box of the stepped setting is redrawn, in the value colour.
      const tRectangle& box = isFrequency(s.step) ? *c.freqRect : *c.ampRect;
      // The coordinates are the same for both channels, so the expected box depends just on which
      // setting was stepped.
      const tRectangle want = isFrequency(s.step) ? tRectangle{10, 49, 79, 79} : tRectangle{10, 149, 79, 179};
      EXPECT_EQ(box.i16XMin, want.i16XMin);
      EXPECT_EQ(box.i16YMin, want.i16YMin);
      EXPECT_EQ(box.i16XMax, want.i16XMax);
      EXPECT_EQ(box.i16YMax, want.i16YMax);
      EXPECT_EQ(framebuffer::PixelAt(want.i16XMin, want.i16YMax), device(0x1E90FF));
      int fills = 0;
      for (const framebuffer::Call& call : framebuffer::CallsOf(framebuffer::Op::RectFill)) {
        const bool isBox = call.x1 == want.i16XMin && call.y1 == want.i16YMin && call.x2 == want.i16XMax &&
                           call.y2 == want.i16YMax;
        if (isBox) ++fills;
      }
      EXPECT_EQ(fills, 1) << "the stepped value box is filled once";
    }
  }
}

struct StepRun {
  const char* name;
  Step step;
  float start;
  std::vector<const char*> texts;  // after each press
};

// Repeated fine amplitude steps: the double-precision step rounded to float,
// then the truncating text.
TEST_F(Steps, RepeatedFineAmplitudeSteps) {
  // Rounding makes the text lag. From 1.0 the second press lands just below 0.8 and reads 0.7;
  // after nine presses the value is just under 0.1, and the tenth takes it below zero, so the
  // guard sets 1.0. Going up, the 24th press stays just below 2.4 and repeats 2.3, so the limit of
  // 3.0 is reached on press 31, not 30.
  const StepRun runs[] = {
      {"1.0 minus ten times",
       AmpFineDec,
       1.0f,
       {"Amp:0.9V", "Amp:0.7V", "Amp:0.6V", "Amp:0.5V", "Amp:0.4V", "Amp:0.3V", "Amp:0.2V", "Amp:0.1V",
        "Amp:0.0V", "Amp:1.0V"}},
      {"0 plus 31 times",
       AmpFineInc,
       0.0f,
       {"Amp:0.1V", "Amp:0.2V", "Amp:0.3V", "Amp:0.4V", "Amp:0.5V", "Amp:0.6V", "Amp:0.7V", "Amp:0.8V",
        "Amp:0.9V", "Amp:1.0V", "Amp:1.1V", "Amp:1.2V", "Amp:1.3V", "Amp:1.4V", "Amp:1.5V", "Amp:1.6V",
        "Amp:1.7V", "Amp:1.8V", "Amp:1.9V", "Amp:2.0V", "Amp:2.1V", "Amp:2.2V", "Amp:2.3V", "Amp:2.3V",
        "Amp:2.4V", "Amp:2.5V", "Amp:2.6V", "Amp:2.7V", "Amp:2.8V", "Amp:2.9V", "Amp:3.0V"}},
  };
  for (const Channel& c : kChannels) {
    for (const StepRun& r : runs) {
      SCOPED_TRACE(std::string(c.name) + " " + r.name);
      SetUp();
      open(c);
      // Set once per run: each press continues from the rounded result of the one before, which is
      // how the error builds up.
      value(c, r.step) = r.start;
      for (std::size_t i = 0; i < r.texts.size(); ++i) {
        step(c, r.step);
        EXPECT_EQ(text(c, r.step), r.texts[i]) << "press " << i + 1;
      }
    }
  }
}

TEST_F(Steps, ThreeVoltsFineMinusThirtyOneTimes) {
  for (const Channel& c : kChannels) {
    SCOPED_TRACE(c.name);
    SetUp();
    open(c);
    *c.amplitude = 3.0f;
    for (int press = 1; press <= 29; ++press) {
      step(c, AmpFineDec);
      // The expected text is built from whole tenths, free of rounding: press 1 gives 29 and
      // "2.9", press 21 gives 9 and "0.9".
      const int tenths = 30 - press;
      EXPECT_EQ(std::string(c.amplitudeText),
                "Amp:" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "V")
          << "press " << press;
      // Starting from 3.0 the rounding errs upwards, so the truncated text does not lag as it does
      // in the run from 1.0.
      EXPECT_GT(static_cast<double>(*c.amplitude), tenths / 10.0) << "just above the tenth, press " << press;
    }
    step(c, AmpFineDec);
    // The rest is above zero, so the guard leaves it alone although the text already reads 0.0;
    // the next press goes below zero and sets 1.0.
    EXPECT_GT(*c.amplitude, 0.0f) << "thirtieth press leaves a small positive value";
    EXPECT_LT(*c.amplitude, 1e-5f);
    EXPECT_STREQ(c.amplitudeText, "Amp:0.0V");
    step(c, AmpFineDec);
    EXPECT_EQ(*c.amplitude, 1.0f);
    EXPECT_STREQ(c.amplitudeText, "Amp:1.0V");
  }
}

// The two channels are independent.
TEST_F(Steps, ChannelsDoNotShareSettings) {
  open(kChannels[0]);
  step(kChannels[0], FreqCoarseInc);
  step(kChannels[0], AmpCoarseInc);
  // Channel 1 goes from 2 to 7 Hz and from 1 to 2 V, while channel 2 must keep the starting values
  // of 2 Hz and 1 V.
  EXPECT_EQ(freq, 7.0f);
  EXPECT_EQ(amp, 2.0f);
  EXPECT_EQ(freqCh2, 2.0f);
  EXPECT_EQ(ampCh2, 1.0f);
}

// A NaN setting (not reachable through any writer, but the guard must not
// trip over it) passes the decrement guard and is shown as 0.0.
TEST_F(Steps, NaNPassesTheGuard) {
  open(kChannels[0]);
  freq = std::nanf("");
  step(kChannels[0], FreqCoarseDec);
  // NaN less 5 is still NaN, and comparisons with it are false, so neither the guard nor the
  // limits replace it. It is tested with isnan because NaN does not equal itself.
  EXPECT_TRUE(std::isnan(freq));
  EXPECT_STREQ(freqStr, "Freq:0.0Hz");
}

}  // namespace
}  // namespace screens_test
