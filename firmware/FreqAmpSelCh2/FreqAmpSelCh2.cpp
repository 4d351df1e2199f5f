// Channel-2 frequency and amplitude screen (code 'c'): coarse and fine steps
// of `freqCh2` and `ampCh2`. Main-loop context only.
#include "FreqAmpSelCh2/FreqAmpSelCh2.h"

#include "DisplayWaveformCh1/DisplayWaveformCh1.h"
#include "FreqAmpSelCh1/FreqAmpSelCh1.h"
#include "screens/freq_amp_screen.h"

using namespace screens;

// Binds the shared frequency and amplitude screen to channel 2, with its own widgets, rectangles
// and descriptor, so nothing but the common routines and layout constants is shared with the
// channel-1 screen. A tap reaches a callback, which passes the descriptor and a signed step to the
// common code or leaves the screen. The channel-2 waveform screen points at the same settings and
// texts, so changes made here show up there.
constinit tPushButtonWidget freqCoarseIncButCh2 = plusButton(kFreqCoarseIncPos, freqCoarseIncButCh2Fun);
constinit tPushButtonWidget freqCoarseDecButCh2 = minusButton(kFreqCoarseDecPos, freqCoarseDecButCh2Fun);
constinit tPushButtonWidget freqFineIncButCh2 = plusButton(kFreqFineIncPos, freqFineIncButCh2Fun);
constinit tPushButtonWidget freqFineDecButCh2 = minusButton(kFreqFineDecPos, freqFineDecButCh2Fun);
constinit tPushButtonWidget ampCoarseIncButCh2 = plusButton(kAmpCoarseIncPos, ampCoarseIncButCh2Fun);
constinit tPushButtonWidget ampCoarseDecButCh2 = minusButton(kAmpCoarseDecPos, ampCoarseDecButCh2Fun);
constinit tPushButtonWidget ampFineIncButCh2 = plusButton(kAmpFineIncPos, ampFineIncButCh2Fun);
constinit tPushButtonWidget ampFineDecButCh2 = minusButton(kAmpFineDecPos, ampFineDecButCh2Fun);
constinit tPushButtonWidget backButFASCh2 =
    captionedButton(kFreqAmpBackPos, "BACK", kColourHighlight, backButFASFuncCh2);
constinit tPushButtonWidget nextButFASCh2 =
    captionedButton(kFreqAmpNextPos, "NEXT", kColourHighlight, nextButFASFuncCh2);

constinit tRectangle freqRectCh2{};
constinit tRectangle freqCoarseRectCh2{};
constinit tRectangle freqFineRectCh2{};
constinit tRectangle ampRectCh2{};
constinit tRectangle ampCoarseRectCh2{};
constinit tRectangle ampFineRectCh2{};
constinit tRectangle freqAmpRectCh2{};

namespace {

// Entries follow the button definitions: frequency steps, amplitude steps, then BACK and NEXT.
// Keep the list full, as a short one would end in null pointers without a compile error.
constexpr tPushButtonWidget* kButtons[kFreqAmpButtonCount] = {
    &freqCoarseIncButCh2, &freqCoarseDecButCh2, &freqFineIncButCh2, &freqFineDecButCh2, &ampCoarseIncButCh2,
    &ampCoarseDecButCh2,  &ampFineIncButCh2,    &ampFineDecButCh2,  &backButFASCh2,     &nextButFASCh2};

// Frequency and amplitude start at 2 Hz and 1 V, and the steps change them in place through these
// pointers.
constexpr FreqAmpScreen kScreen{
    .screenCode = 'c',
    .frequency = &freqCh2,
    .amplitude = &ampCh2,
    .frequencyText = freqStrCh2,
    .amplitudeText = ampStrCh2,
    .freqRect = &freqRectCh2,
    .freqCoarseRect = &freqCoarseRectCh2,
    .freqFineRect = &freqFineRectCh2,
    .ampRect = &ampRectCh2,
    .ampCoarseRect = &ampCoarseRectCh2,
    .ampFineRect = &ampFineRectCh2,
    .nameRect = &freqAmpRectCh2,
    .name = "Freq & Amp Sel Ch2",
    .buttons = kButtons,
};

}  // namespace

void freqAmpSelScreenCh2() { buildFreqAmpScreen(kScreen); }
void updateFreqCh2() { updateFrequency(kScreen); }
void updateAmpCh2() { updateAmplitude(kScreen); }

void freqCoarseIncButCh2Fun(tWidget*) { stepFrequency(kScreen, kFreqCoarseStep); }
// Negating the constant needs a signed or floating type; an unsigned step would wrap to a large
// positive value instead of going down.
void freqCoarseDecButCh2Fun(tWidget*) { stepFrequency(kScreen, -kFreqCoarseStep); }
void freqFineIncButCh2Fun(tWidget*) { stepFrequency(kScreen, kFreqFineStep); }
void freqFineDecButCh2Fun(tWidget*) { stepFrequency(kScreen, -kFreqFineStep); }
void ampCoarseIncButCh2Fun(tWidget*) { stepAmplitude(kScreen, kAmpCoarseStep); }
void ampCoarseDecButCh2Fun(tWidget*) { stepAmplitude(kScreen, -kAmpCoarseStep); }
void ampFineIncButCh2Fun(tWidget*) { stepAmplitudeFine(kScreen, kAmpFineStep); }
// The fine amplitude pair has its own routine, separate from the coarse stepAmplitude.
void ampFineDecButCh2Fun(tWidget*) { stepAmplitudeFine(kScreen, -kAmpFineStep); }

void backButFASFuncCh2(tWidget*) { leaveFreqAmpScreen(kScreen, freqAmpSelScreenCh1); }
// NEXT opens the waveform of channel 1, not channel 2: both channels are set first, then both
// plots follow in turn.
void nextButFASFuncCh2(tWidget*) { leaveFreqAmpScreen(kScreen, displayWaveScreenCh1); }
