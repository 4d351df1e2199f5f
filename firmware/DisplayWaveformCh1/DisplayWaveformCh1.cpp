// Channel-1 waveform screen (code 'd'): the plot of `ch1` scaled by `amp`
// with `freq` periods across, zoom 1..16; NEXT opens channel 2.
// Main-loop context only.
#include "DisplayWaveformCh1/DisplayWaveformCh1.h"

#include "DisplayWaveformCh2/DisplayWaveformCh2.h"
#include "FreqAmpSelCh1/FreqAmpSelCh1.h"
#include "homeScreen/homeScreen.h"
#include "screens/wave_screen.h"

using namespace screens;

// Binds the shared wave-screen routines to channel 1: buttons, plot buffers and settings are
// gathered by address into one constant descriptor, and the public functions pass it on to the
// common code. Button callbacks either change the zoom in place or leave the screen through the
// removal list. The zoom factor and buffers are plain globals, so they outlive a screen change.
constinit short zoom_scale = 1;
constinit int y_axis[320]{};
constinit int y_axis_zoomed[320]{};
constinit tRectangle WFCh1Rect{};

constinit tPushButtonWidget zoomIncBut = invisibleButton(kZoomIncPos, zoomIncButFun);
constinit tPushButtonWidget zoomDecBut = invisibleButton(kZoomDecPos, zoomDecButFun);
constinit tPushButtonWidget backFAButWFS = navigationButton(kWaveBackPos, "BACK", backFAButWFSFunc);
constinit tPushButtonWidget backHomeButWFS = navigationButton(kWaveHomePos, "HOME", backHomeButWFSFunc);
constinit tPushButtonWidget nextCh2But = navigationButton(kWaveLastPos, "NEXT", nextCh2ButFunc);

namespace {

constexpr std::uint32_t kTraceColour = 0x00FFFF;  // cyan
constexpr tPushButtonWidget* kZoomButtons[2] = {&zoomIncBut, &zoomDecBut};
constexpr tPushButtonWidget* kNavButtons[3] = {&backHomeButWFS, &backFAButWFS, &nextCh2But};
// Every screen change of channel 1 removes the buttons in this one order.
constexpr tPushButtonWidget* kRemovalOrder[5] = {&backHomeButWFS, &backFAButWFS, &zoomIncBut, &zoomDecBut,
                                                 &nextCh2But};

// C++ requires designated initialisers in declaration order, so reordering members of WaveScreen
// means reordering them here too.
constexpr WaveScreen kScreen{
    .screenCode = 'd',
    .waveformCode = &ch1,
    .frequency = &freq,
    .amplitude = &amp,
    .frequencyText = freqStr,
    .amplitudeText = ampStr,
    .zoom = &zoom_scale,
    .yAxis = y_axis,
    .yAxisZoomed = y_axis_zoomed,
    .traceColour = kTraceColour,
    .nameRect = &WFCh1Rect,
    .name = "Ch1 Wave",
    .zoomButtons = kZoomButtons,
    .navButtons = kNavButtons,
};

}  // namespace

void displayWaveScreenCh1() { buildWaveScreen(kScreen); }
void includeZoomFunc() { includeZoom(kScreen); }
// periodicRedraw calls this on every 100,000th loop pass counted while the screen code is 'd'.
void print_waveform_ch1() { plotWave(kScreen); }

void zoomIncButFun(tWidget*) { zoomIn(kScreen); }
void zoomDecButFun(tWidget*) { zoomOut(kScreen); }

// The next screen is passed as a function, not called here, so changeScreen controls when it is
// built.
void backHomeButWFSFunc(tWidget*) { changeScreen(kRemovalOrder, homeScreen); }
void backFAButWFSFunc(tWidget*) { changeScreen(kRemovalOrder, freqAmpSelScreenCh1); }
void nextCh2ButFunc(tWidget*) { changeScreen(kRemovalOrder, displayWaveScreenCh2); }
