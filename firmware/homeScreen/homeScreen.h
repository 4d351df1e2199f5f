// The home screen: waveform choice per channel, END and NEXT.
#pragma once

#include "grlib/pushbutton.h"

void homeScreen();

// homeScreen() does not reset these records' fill colours, which mark the chosen waveform.
extern tPushButtonWidget sinButCh1, sqrButCh1, triButCh1;
extern tPushButtonWidget sinButCh2, sqrButCh2, triButCh2;
extern tPushButtonWidget endButHS, nextButHS;
extern tRectangle channel1Rect, channel2Rect, homeRect;

void sinButCh1Func(tWidget* psWidget);
void sqrButCh1Func(tWidget* psWidget);
void triButCh1Func(tWidget* psWidget);
void sinButCh2Func(tWidget* psWidget);
void sqrButCh2Func(tWidget* psWidget);
void triButCh2Func(tWidget* psWidget);
// Leaves the screen code at 'a', so the main loop plots nothing over the splash image.
void endButHSFunc(tWidget* psWidget);
void nextButHSFunc(tWidget* psWidget);
