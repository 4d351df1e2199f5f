// Channel-2 waveform screen (code 'e'): the plot of `ch2` scaled by `ampCh2`
// with `freqCh2` periods across, zoom 1..16; END shows the splash image and
// leaves the user interface without buttons. Main-loop context only.
#include "DisplayWaveformCh2/DisplayWaveformCh2.h"

#include "FreqAmpSelCh2/FreqAmpSelCh2.h"
#include "grlib/grlib.h"
#include "homeScreen/homeScreen.h"
#include "logo/logo.h"
#include "screens/wave_screen.h"

using namespace screens;

constinit short zoom_scaleCh2 = 1;
constinit int y_axisCh2[320]{};
constinit int y_axis_zoomedCh2[320]{};
constinit tRectangle WFCh2Rect{};

constinit tPushButtonWidget zoomIncButCh2 = invisibleButton(kZoomIncPos, zoomIncButFunCh2);
constinit tPushButtonWidget zoomDecButCh2 = invisibleButton(kZoomDecPos, zoomDecButFunCh2);
constinit tPushButtonWidget backFAButWFSCh2 = navigationButton(kWaveBackPos, "BACK", backFAButWFSFuncCh2);
constinit tPushButtonWidget backHomeButWFSCh2 = navigationButton(kWaveHomePos, "HOME", backHomeButWFSFuncCh2);
constinit tPushButtonWidget endCh2But = navigationButton(kWaveLastPos, "END", endCh2ButFunc);

namespace {

constexpr std::uint32_t kTraceColour = 0xADFF2F;  // green-yellow
constexpr tPushButtonWidget* kZoomButtons[2] = {&zoomIncButCh2, &zoomDecButCh2};
constexpr tPushButtonWidget* kNavButtons[3] = {&backHomeButWFSCh2, &backFAButWFSCh2, &endCh2But};
// BACK and END remove in this order; HOME takes END out second.
constexpr tPushButtonWidget* kRemovalOrder[5] = {&backHomeButWFSCh2, &backFAButWFSCh2, &zoomIncButCh2,
                                                 &zoomDecButCh2, &endCh2But};
constexpr tPushButtonWidget* kHomeRemovalOrder[5] = {&backHomeButWFSCh2, &endCh2But, &backFAButWFSCh2,
                                                     &zoomIncButCh2, &zoomDecButCh2};

constexpr WaveScreen kScreen{
    .screenCode = 'e',
    .waveformCode = &ch2,
    .frequency = &freqCh2,
    .amplitude = &ampCh2,
    .frequencyText = freqStrCh2,
    .amplitudeText = ampStrCh2,
    .zoom = &zoom_scaleCh2,
    .yAxis = y_axisCh2,
    .yAxisZoomed = y_axis_zoomedCh2,
    .traceColour = kTraceColour,
    .nameRect = &WFCh2Rect,
    .name = "Ch2 Wave",
    .zoomButtons = kZoomButtons,
    .navButtons = kNavButtons,
};

// The splash image for good: code 'a' stops the periodic plot, and the empty
// tree leaves touches without effect until reset.
void showSplashForGood() {
  screenChar = 'a';
  GrImageDraw(&sContext, g_VIRNlogoImage, 0, 0);
  GrFlush(&sContext);
}

}  // namespace

void displayWaveScreenCh2() { buildWaveScreen(kScreen); }
void includeZoomFuncCh2() { includeZoom(kScreen); }
void print_waveform_ch2() { plotWave(kScreen); }

void zoomIncButFunCh2(tWidget*) { zoomIn(kScreen); }
void zoomDecButFunCh2(tWidget*) { zoomOut(kScreen); }

void backHomeButWFSFuncCh2(tWidget*) { changeScreen(kHomeRemovalOrder, homeScreen); }
void backFAButWFSFuncCh2(tWidget*) { changeScreen(kRemovalOrder, freqAmpSelScreenCh2); }
void endCh2ButFunc(tWidget*) { changeScreen(kRemovalOrder, showSplashForGood); }
