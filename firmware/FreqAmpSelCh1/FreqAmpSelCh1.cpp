// Channel-1 frequency and amplitude screen (code 'b'): coarse and fine steps
// of `freq` and `amp`. Main-loop context only.
#include "FreqAmpSelCh1/FreqAmpSelCh1.h"

#include "FreqAmpSelCh2/FreqAmpSelCh2.h"
#include "homeScreen/homeScreen.h"
#include "screens/freq_amp_screen.h"

using namespace screens;

// Binds the shared frequency and amplitude screen to channel 1. Each button has its own callback,
// which turns a tap into a signed step on the settings named by one constant descriptor, or leaves
// for a neighbouring screen. The settings and their texts are the same globals the channel-1
// waveform screen reads, so a value chosen here carries over to that plot.
constinit tPushButtonWidget freqCoarseIncButCh1 = plusButton(kFreqCoarseIncPos, freqCoarseIncButCh1Fun);
constinit tPushButtonWidget freqCoarseDecButCh1 = minusButton(kFreqCoarseDecPos, freqCoarseDecButCh1Fun);
constinit tPushButtonWidget freqFineIncButCh1 = plusButton(kFreqFineIncPos, freqFineIncButCh1Fun);
constinit tPushButtonWidget freqFineDecButCh1 = minusButton(kFreqFineDecPos, freqFineDecButCh1Fun);
constinit tPushButtonWidget ampCoarseIncButCh1 = plusButton(kAmpCoarseIncPos, ampCoarseIncButCh1Fun);
constinit tPushButtonWidget ampCoarseDecButCh1 = minusButton(kAmpCoarseDecPos, ampCoarseDecButCh1Fun);
constinit tPushButtonWidget ampFineIncButCh1 = plusButton(kAmpFineIncPos, ampFineIncButCh1Fun);
constinit tPushButtonWidget ampFineDecButCh1 = minusButton(kAmpFineDecPos, ampFineDecButCh1Fun);
constinit tPushButtonWidget backButFAS =
    captionedButton(kFreqAmpBackPos, "BACK", kColourHighlight, backButFASFunc);
constinit tPushButtonWidget nextButFAS =
    captionedButton(kFreqAmpNextPos, "NEXT", kColourHighlight, nextButFASFunc);

// Mutable, since makeRect stores a box's corners in the rectangle it is given; channel 2 has its
// own set.
constinit tRectangle freqRect{};
constinit tRectangle freqCoarseRect{};
constinit tRectangle freqFineRect{};
constinit tRectangle ampRect{};
constinit tRectangle ampCoarseRect{};
constinit tRectangle ampFineRect{};
constinit tRectangle freqAmpRect{};

namespace {

// The count must match: an extra entry fails to compile, but a missing one silently leaves a null
// pointer at the end.
constexpr tPushButtonWidget* kButtons[kFreqAmpButtonCount] = {
    &freqCoarseIncButCh1, &freqCoarseDecButCh1, &freqFineIncButCh1, &freqFineDecButCh1, &ampCoarseIncButCh1,
    &ampCoarseDecButCh1,  &ampFineIncButCh1,    &ampFineDecButCh1,  &backButFAS,        &nextButFAS};

// Only addresses are stored, so the descriptor stays constant while the settings and texts behind
// it change.
constexpr FreqAmpScreen kScreen{
    .screenCode = 'b',
    .frequency = &freq,
    .amplitude = &amp,
    .frequencyText = freqStr,
    .amplitudeText = ampStr,
    .freqRect = &freqRect,
    .freqCoarseRect = &freqCoarseRect,
    .freqFineRect = &freqFineRect,
    .ampRect = &ampRect,
    .ampCoarseRect = &ampCoarseRect,
    .ampFineRect = &ampFineRect,
    .nameRect = &freqAmpRect,
    .name = "Freq & Amp Sel Ch1",
    .buttons = kButtons,
};

}  // namespace

void freqAmpSelScreenCh1() { buildFreqAmpScreen(kScreen); }
void updateFreq() { updateFrequency(kScreen); }
void updateAmp() { updateAmplitude(kScreen); }

// Increase and decrease share one routine and differ only in the sign of the step, so a changed
// step size applies to both directions.
void freqCoarseIncButCh1Fun(tWidget*) { stepFrequency(kScreen, kFreqCoarseStep); }
void freqCoarseDecButCh1Fun(tWidget*) { stepFrequency(kScreen, -kFreqCoarseStep); }
void freqFineIncButCh1Fun(tWidget*) { stepFrequency(kScreen, kFreqFineStep); }
void freqFineDecButCh1Fun(tWidget*) { stepFrequency(kScreen, -kFreqFineStep); }
void ampCoarseIncButCh1Fun(tWidget*) { stepAmplitude(kScreen, kAmpCoarseStep); }
void ampCoarseDecButCh1Fun(tWidget*) { stepAmplitude(kScreen, -kAmpCoarseStep); }
// Fine amplitude steps go through stepAmplitudeFine, unlike fine frequency steps, which share
// stepFrequency with the coarse ones; a change to stepAmplitude alone does not cover these two
// buttons.
void ampFineIncButCh1Fun(tWidget*) { stepAmplitudeFine(kScreen, kAmpFineStep); }
void ampFineDecButCh1Fun(tWidget*) { stepAmplitudeFine(kScreen, -kAmpFineStep); }

void backButFASFunc(tWidget*) { leaveFreqAmpScreen(kScreen, homeScreen); }
void nextButFASFunc(tWidget*) { leaveFreqAmpScreen(kScreen, freqAmpSelScreenCh2); }
