// The frequency and amplitude screen, written once for both channels.
// Header-only: included by FreqAmpSelCh1 and FreqAmpSelCh2. Main-loop context
// (screen builds and button callbacks inside WidgetMessageQueueProcess).
#pragma once

#include "InitializeFunctions/InitializeFunctions.h"
#include "InitializeFunctions/numeric.h"
#include "grlib/pushbutton.h"
#include "screens/widgets.h"

namespace screens {

constexpr int kFreqAmpButtonCount = 10;

// What differs between the two channels' screens: data only.
struct FreqAmpScreen {
  char screenCode;
  float* frequency;  // Hz
  float* amplitude;  // V
  char* frequencyText;
  char* amplitudeText;
  tRectangle* freqRect;
  tRectangle* freqCoarseRect;
  tRectangle* freqFineRect;
  tRectangle* ampRect;
  tRectangle* ampCoarseRect;
  tRectangle* ampFineRect;
  tRectangle* nameRect;
  const char* name;
  // Build order, which is also the removal order of BACK and NEXT.
  tPushButtonWidget* const (&buttons)[kFreqAmpButtonCount];
};

// Step sizes and button places, shared by both channels.
constexpr float kFreqCoarseStep = 5.0f;  // Hz
constexpr float kFreqFineStep = 1.0f;    // Hz
constexpr float kAmpCoarseStep = 1.0f;   // V
constexpr double kAmpFineStep = 0.1;     // V, applied in double precision
constexpr tRectangle kFreqCoarseIncPos{160, 24, 224, 60};
constexpr tRectangle kFreqCoarseDecPos{240, 24, 304, 60};
constexpr tRectangle kFreqFineIncPos{160, 66, 224, 102};
constexpr tRectangle kFreqFineDecPos{240, 66, 304, 102};
constexpr tRectangle kAmpCoarseIncPos{160, 108, 224, 144};
constexpr tRectangle kAmpCoarseDecPos{240, 108, 304, 144};
constexpr tRectangle kAmpFineIncPos{160, 150, 224, 186};
constexpr tRectangle kAmpFineDecPos{240, 150, 304, 186};
constexpr tRectangle kFreqAmpBackPos{0, 195, 89, 238};
constexpr tRectangle kFreqAmpNextPos{230, 195, 319, 238};
// Value and caption boxes, drawn by makeRect.
constexpr tRectangle kTitleBox{0, 0, 319, 19};
constexpr tRectangle kFreqValueBox{10, 49, 79, 79};
constexpr tRectangle kFreqCoarseBox{90, 39, 150, 59};
constexpr tRectangle kFreqFineBox{90, 79, 150, 99};
constexpr tRectangle kAmpValueBox{10, 149, 79, 179};
constexpr tRectangle kAmpCoarseBox{90, 129, 150, 149};
constexpr tRectangle kAmpFineBox{90, 169, 150, 189};
constexpr tRectangle kNameBox{90, 194, 229, 239};

constexpr tPushButtonWidget plusButton(tRectangle position, ClickHandler onClick) {
  return captionedButton(position, " + ", kColourBlack, onClick);
}
constexpr tPushButtonWidget minusButton(tRectangle position, ClickHandler onClick) {
  return captionedButton(position, " - ", kColourBlack, onClick);
}

// Clamps and formats the frequency, then draws its value box. The build calls
// it on a cleared screen; a step, through updateFrequency, over the old text.
[[gnu::always_inline]] inline void showFrequency(const FreqAmpScreen& s) {
  printFreqStr(s.frequencyText, s.frequency);
  drawBox(s.freqRect, kFreqValueBox, kColourValue, s.frequencyText);
}

[[gnu::always_inline]] inline void showAmplitude(const FreqAmpScreen& s) {
  printAmpStr(s.amplitudeText, s.amplitude);
  drawBox(s.ampRect, kAmpValueBox, kColourValue, s.amplitudeText);
}

// Repaints the value box only, first clearing what a wider text left beside it.
[[gnu::always_inline]] inline void updateFrequency(const FreqAmpScreen& s) {
  clearTextSpill(kFreqValueBox, kWidestFrequencyText);
  showFrequency(s);
}

[[gnu::always_inline]] inline void updateAmplitude(const FreqAmpScreen& s) {
  clearTextSpill(kAmpValueBox, kWidestAmplitudeText);
  showAmplitude(s);
}

// Screen code, clear, buttons queued for painting, then the boxes at once.
[[gnu::always_inline]] inline void buildFreqAmpScreen(const FreqAmpScreen& s) {
  screenChar = s.screenCode;
  clr_scrn_total();
  addButtons(s.buttons);
  drawBox(&FuncGenRect, kTitleBox, kColourCaption, "FUNCTION GENERATOR");
  showFrequency(s);
  drawBox(s.freqCoarseRect, kFreqCoarseBox, kColourCaption, "Coarse");
  drawBox(s.freqFineRect, kFreqFineBox, kColourCaption, "Fine");
  showAmplitude(s);
  drawBox(s.ampCoarseRect, kAmpCoarseBox, kColourCaption, "Coarse");
  drawBox(s.ampFineRect, kAmpFineBox, kColourCaption, "Fine");
  drawBox(s.nameRect, kNameBox, kColourCaption, s.name);
}

// Step callbacks: a negative delta is a decrement and brings the guard.
inline void stepFrequency(const FreqAmpScreen& s, float delta) {
  *s.frequency = numeric::stepSingle(*s.frequency, delta);
  updateFrequency(s);
}

inline void stepAmplitude(const FreqAmpScreen& s, float delta) {
  *s.amplitude = numeric::stepSingle(*s.amplitude, delta);
  updateAmplitude(s);
}

inline void stepAmplitudeFine(const FreqAmpScreen& s, double delta) {
  *s.amplitude = numeric::stepFineAmplitude(*s.amplitude, delta);
  updateAmplitude(s);
}

// BACK and NEXT: remove the ten buttons in build order, clear, open `next`.
[[gnu::always_inline]] inline void leaveFreqAmpScreen(const FreqAmpScreen& s, void (*next)()) {
  changeScreen(s.buttons, next);
}

}  // namespace screens
