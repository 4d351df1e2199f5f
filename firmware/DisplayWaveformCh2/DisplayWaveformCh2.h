// Channel-2 waveform screen and its plot; END leaves the user interface.
#pragma once

#include "grlib/pushbutton.h"

// Declares the channel-2 waveform screen for its callers: NEXT on the channel-1 waveform screen
// opens it, and periodicRedraw calls its plot while the screen code is 'e'.
void displayWaveScreenCh2();
void includeZoomFuncCh2();
void print_waveform_ch2();

extern short zoom_scaleCh2;
extern int y_axisCh2[320];
extern int y_axis_zoomedCh2[320];
extern tRectangle WFCh2Rect;

extern tPushButtonWidget zoomIncButCh2, zoomDecButCh2, backFAButWFSCh2, backHomeButWFSCh2, endCh2But;

void zoomIncButFunCh2(tWidget* psWidget);
void zoomDecButFunCh2(tWidget* psWidget);
void backFAButWFSFuncCh2(tWidget* psWidget);
void backHomeButWFSFuncCh2(tWidget* psWidget);
void endCh2ButFunc(tWidget* psWidget);
