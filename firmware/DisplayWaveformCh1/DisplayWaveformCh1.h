// Channel-1 waveform screen and its plot.
#pragma once

#include "grlib/pushbutton.h"

void displayWaveScreenCh1();
void includeZoomFunc();
void print_waveform_ch1();

extern short zoom_scale;  // 1, 2, 4, 8 or 16; kept across screen changes
extern int y_axis[320];
extern int y_axis_zoomed[320];
extern tRectangle WFCh1Rect;

extern tPushButtonWidget zoomIncBut, zoomDecBut, backFAButWFS, backHomeButWFS, nextCh2But;

void zoomIncButFun(tWidget* psWidget);
void zoomDecButFun(tWidget* psWidget);
void backFAButWFSFunc(tWidget* psWidget);
void backHomeButWFSFunc(tWidget* psWidget);
void nextCh2ButFunc(tWidget* psWidget);
