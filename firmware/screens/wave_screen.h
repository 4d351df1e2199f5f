// The waveform screen, written once for both channels. Header-only: included
// by DisplayWaveformCh1 and DisplayWaveformCh2. Main-loop context (the loop's
// periodic redraw and button callbacks inside WidgetMessageQueueProcess).
#pragma once

#include <cstdint>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grlib/pushbutton.h"
#include "screens/plot.h"
#include "screens/widgets.h"

namespace screens {

// What differs between the two channels' screens: data only.
struct WaveScreen {
  char screenCode;
  const char* waveformCode;  // 'n', 's' or 't'
  float* frequency;          // Hz
  float* amplitude;          // V
  char* frequencyText;
  char* amplitudeText;
  short* zoom;
  int* yAxis;
  int* yAxisZoomed;
  std::uint32_t traceColour;
  tRectangle* nameRect;
  const char* name;
  tPushButtonWidget* const (&zoomButtons)[2];  // zoom-in, zoom-out
  tPushButtonWidget* const (&navButtons)[3];   // HOME, BACK, NEXT/END in build order
};

constexpr tRectangle kZoomIncPos{0, 30, 49, 129};
constexpr tRectangle kZoomDecPos{269, 30, 318, 129};
constexpr tRectangle kWaveBackPos{0, 195, 79, 238};
constexpr tRectangle kWaveHomePos{80, 195, 159, 238};
constexpr tRectangle kWaveLastPos{240, 195, 319, 238};
// Caption and value boxes, drawn by makeRect.
constexpr tRectangle kWaveTitleBox{0, 0, 319, 14};
constexpr tRectangle kWaveNameBox{160, 194, 239, 239};
constexpr tRectangle kWaveFreqValueBox{0, 15, 70, 30};
constexpr tRectangle kWaveAmpValueBox{250, 15, 319, 30};

constexpr tPushButtonWidget navigationButton(tRectangle position, const char* caption, ClickHandler onClick) {
  return captionedButton(position, caption, kColourHighlight, onClick);
}

[[gnu::always_inline]] inline void includeZoom(const WaveScreen& s) { addButtons(s.zoomButtons); }

// The plot area and both value boxes stay black until the first plot.
[[gnu::always_inline]] inline void buildWaveScreen(const WaveScreen& s) {
  screenChar = s.screenCode;
  clr_scrn_total();
  includeZoom(s);
  addButtons(s.navButtons);
  drawBox(&FuncGenRect, kWaveTitleBox, kColourCaption, "FUNCTION GENERATOR");
  drawBox(s.nameRect, kWaveNameBox, kColourCaption, s.name);
}

// Clears the plot area, draws the trace, then re-clamps and shows both values.
// The display is not flushed.
inline void plotWave(const WaveScreen& s) {
  clear_screen_grid();
  computeTrace(tableFor(*s.waveformCode), *s.amplitude, *s.frequency, *s.zoom, s.yAxis, s.yAxisZoomed);
  drawTrace(s.yAxisZoomed, s.traceColour);
  // One scope per box rectangle, so the two locals can share one stack slot.
  {
    tRectangle Rect_amp;
    printAmpStr(s.amplitudeText, s.amplitude);
    drawValueBox(&Rect_amp, kWaveAmpValueBox, s.amplitudeText, kWidestAmplitudeText);
  }
  {
    tRectangle Rect_freq;
    printFreqStr(s.frequencyText, s.frequency);
    drawValueBox(&Rect_freq, kWaveFreqValueBox, s.frequencyText, kWidestFrequencyText);
  }
}

// Each press redraws, also when the factor did not change.
inline void zoomIn(const WaveScreen& s) {
  *s.zoom = zoomedIn(*s.zoom);
  plotWave(s);
}

inline void zoomOut(const WaveScreen& s) {
  *s.zoom = zoomedOut(*s.zoom);
  plotWave(s);
}

}  // namespace screens
