// Home screen (code 'a'): waveform choice per channel, END to the splash
// image, NEXT to the channel-1 frequency and amplitude screen.
// Main-loop context only.
#include "homeScreen/homeScreen.h"

#include "FreqAmpSelCh1/FreqAmpSelCh1.h"
#include "InitializeFunctions/InitializeFunctions.h"
#include "grlib/grlib.h"
#include "logo/logo.h"
#include "screens/widgets.h"

using namespace screens;

namespace {

// The chosen button shows dark red on release; the black press fill is what
// the user sees while touching.
constexpr tPushButtonWidget waveformButton(tRectangle position, const char* caption, ClickHandler onClick) {
  return captionedButton(position, caption, kColourBlack, onClick);
}

}  // namespace

constinit tPushButtonWidget sinButCh1 = waveformButton({20, 69, 89, 108}, "SIN", sinButCh1Func);
constinit tPushButtonWidget sqrButCh1 = waveformButton({120, 69, 189, 108}, "SQR", sqrButCh1Func);
constinit tPushButtonWidget triButCh1 = waveformButton({220, 69, 289, 108}, "TRI", triButCh1Func);
constinit tPushButtonWidget sinButCh2 = waveformButton({20, 149, 89, 188}, "SIN", sinButCh2Func);
constinit tPushButtonWidget sqrButCh2 = waveformButton({120, 149, 189, 188}, "SQR", sqrButCh2Func);
constinit tPushButtonWidget triButCh2 = waveformButton({220, 149, 289, 188}, "TRI", triButCh2Func);
constinit tPushButtonWidget endButHS =
    captionedButton({0, 195, 89, 239}, "END", kColourHighlight, endButHSFunc);
constinit tPushButtonWidget nextButHS =
    captionedButton({230, 195, 319, 239}, "NEXT", kColourHighlight, nextButHSFunc);

namespace {

// Caption boxes, drawn by makeRect.
constexpr tRectangle kHomeTitleBox{0, 0, 319, 29};
constexpr tRectangle kChannel1Box{0, 30, 60, 59};
constexpr tRectangle kChannel2Box{0, 109, 60, 139};
constexpr tRectangle kHomeNameBox{90, 194, 229, 239};

}  // namespace

constinit tRectangle channel1Rect{};
constinit tRectangle channel2Rect{};
constinit tRectangle homeRect{};

namespace {

constexpr tPushButtonWidget* kBuildOrder[8] = {&sinButCh1, &sqrButCh1, &triButCh1, &endButHS,
                                               &nextButHS, &sinButCh2, &sqrButCh2, &triButCh2};
constexpr tPushButtonWidget* kRemovalOrder[8] = {&sinButCh1, &sqrButCh1, &triButCh1, &sinButCh2,
                                                 &sqrButCh2, &triButCh2, &endButHS,  &nextButHS};

// One channel's three waveform buttons, in the order SIN, SQR, TRI.
constexpr tPushButtonWidget* kChannel1Buttons[3] = {&sinButCh1, &sqrButCh1, &triButCh1};
constexpr tPushButtonWidget* kChannel2Buttons[3] = {&sinButCh2, &sqrButCh2, &triButCh2};
constexpr char kWaveformCodes[3] = {'n', 's', 't'};

// Stores the code and recolours the channel's records; draws nothing (the
// release repaints the pressed button from its record).
void chooseWaveform(char* channelCode, tPushButtonWidget* const (&buttons)[3], int chosen) {
  *channelCode = kWaveformCodes[chosen];
  for (int i = 0; i < 3; ++i) buttons[i]->ui32FillColor = i == chosen ? kColourHighlight : kColourButton;
}

}  // namespace

void homeScreen() {
  screenChar = 'a';
  clr_scrn_total();
  addButtons(kBuildOrder);
  drawBox(&FuncGenRect, kHomeTitleBox, kColourCaption, "FUNCTION GENERATOR");
  drawBox(&channel1Rect, kChannel1Box, kColourCaption, "Channel1");
  drawBox(&channel2Rect, kChannel2Box, kColourCaption, "Channel2");
  drawBox(&homeRect, kHomeNameBox, kColourCaption, "Home");
}

void sinButCh1Func(tWidget*) { chooseWaveform(&ch1, kChannel1Buttons, 0); }
void sqrButCh1Func(tWidget*) { chooseWaveform(&ch1, kChannel1Buttons, 1); }
void triButCh1Func(tWidget*) { chooseWaveform(&ch1, kChannel1Buttons, 2); }
void sinButCh2Func(tWidget*) { chooseWaveform(&ch2, kChannel2Buttons, 0); }
void sqrButCh2Func(tWidget*) { chooseWaveform(&ch2, kChannel2Buttons, 1); }
void triButCh2Func(tWidget*) { chooseWaveform(&ch2, kChannel2Buttons, 2); }

// Neither clears nor flushes; the screen code stays 'a'.
void endButHSFunc(tWidget*) {
  removeButtons(kRemovalOrder);
  GrImageDraw(&sContext, g_VIRNlogoImage, 0, 0);
}

void nextButHSFunc(tWidget*) { changeScreen(kRemovalOrder, freqAmpSelScreenCh1); }
