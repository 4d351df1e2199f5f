// Clock set-up and delay, the shared drawing state and helpers, the channel
// settings with their value texts, and the waveform tables. Main-loop context
// only, except where a comment says otherwise.
#pragma once

#include <cstdint>

#include "grlib/grlib.h"

// ---- Start-up: clock, interrupts, serial port ----
void system_init();
// Clears PRIMASK.
void EnableInterrupts();
// Busy-waits `delay` ms at the current system clock (read on every call).
void ms_delay(std::uint32_t delay);

// ---- Screen state and drawing helpers ----
constexpr std::uint32_t kColourCaption = 0xB22222;    // title bar and caption boxes
constexpr std::uint32_t kColourValue = 0x1E90FF;      // boxes showing a frequency or amplitude
constexpr std::uint32_t kColourGrid = 0x696969;       // plot grid
constexpr std::uint32_t kColourBlack = 0x000000;      // background, press fill of step/waveform buttons
constexpr std::uint32_t kColourWhite = 0xFFFFFF;      // all text
constexpr std::uint32_t kColourButton = 0x00008B;     // normal fill of captioned buttons
constexpr std::uint32_t kColourHighlight = 0x8B0000;  // navigation press fill, chosen waveform

extern tContext sContext;
// Screen being shown: 'a' home, 'b'/'c' frequency and amplitude, 'd'/'e' waveform.
extern char screenChar;
extern tRectangle sRect;
extern tRectangle waveRect;
extern tRectangle FuncGenRect;

// Fills the box with `colour` and draws `str` centred in white, g_sFontCm14.
void makeRect(tRectangle* rect_name, short minX, short minY, short maxX, short maxY, long colour,
              const char* str);
// makeRect's text is clipped to the screen, not to its box: a text wider than
// the box covers columns beside it. Before a value box is redrawn this fills
// black the columns beside the box that `widest` would cover there (rows of
// its text cell), so no pixel of an earlier, wider text stays.
void clearTextSpill(short minX, short minY, short maxX, short maxY, const char* widest);
void clr_scrn_total();
void clear_screen_grid();

// ---- Channel settings and value texts ----
extern float freq;
extern float amp;
extern float freqCh2;
extern float ampCh2;
extern char ch1;  // 'n' sine, 's' square, 't' triangle
extern char ch2;
extern char freqStr[15];
extern char ampStr[15];
extern char freqStrCh2[15];
extern char ampStrCh2[15];

// Ranges of the settings, kept by the serial commands and the value texts.
constexpr float kFrequencyMax = 10.0f;  // Hz; a frequency lies in 0..kFrequencyMax
constexpr float kAmplitudeMax = 3.0f;   // V; an amplitude lies in 0..kAmplitudeMax
// `value` limited to 0..upper: at or above upper gives upper, below 0 gives 0;
// NaN and -0.0 come back unchanged.
constexpr float limitToRange(float value, float upper) {
  if (value >= upper) return upper;
  if (value < 0.0f) return 0.0f;
  return value;
}

// The widest value texts in g_sFontCm14 (its digits share one advance):
// "Freq:10.0Hz" is wider than a value box.
constexpr const char* kWidestFrequencyText = "Freq:10.0Hz";
constexpr const char* kWidestAmplitudeText = "Amp:3.0V";
// Clamp the setting into its range in place (-0.0 becomes +0.0), then write
// "Freq:X.YHz" ("Amp:X.YV").
void printFreqStr(char* freqstr, float* frequency);
void printAmpStr(char* ampstr, float* amplitude);

// ---- Waveform tables: one period each, 320 samples in -1..+1 ----
extern float sine[320];
extern float square[320];
extern float tri[320];
