// Channel-1 frequency and amplitude screen.
#pragma once

#include "grlib/pushbutton.h"

// Declares the channel-1 settings screen: one function builds it, two refresh a single setting,
// and the callbacks answer its buttons. BACK on the channel-1 waveform screen and BACK on the
// channel-2 settings screen both return here through the build function, so its signature must
// stay free of parameters.
void freqAmpSelScreenCh1();
void updateFreq();
void updateAmp();

extern tPushButtonWidget freqCoarseIncButCh1, freqCoarseDecButCh1, freqFineIncButCh1, freqFineDecButCh1;
extern tPushButtonWidget ampCoarseIncButCh1, ampCoarseDecButCh1, ampFineIncButCh1, ampFineDecButCh1;
extern tPushButtonWidget backButFAS, nextButFAS;
extern tRectangle freqRect, freqCoarseRect, freqFineRect, ampRect, ampCoarseRect, ampFineRect, freqAmpRect;

void freqCoarseIncButCh1Fun(tWidget* psWidget);
void freqCoarseDecButCh1Fun(tWidget* psWidget);
void freqFineIncButCh1Fun(tWidget* psWidget);
void freqFineDecButCh1Fun(tWidget* psWidget);
void ampCoarseIncButCh1Fun(tWidget* psWidget);
void ampCoarseDecButCh1Fun(tWidget* psWidget);
void ampFineIncButCh1Fun(tWidget* psWidget);
void ampFineDecButCh1Fun(tWidget* psWidget);
void backButFASFunc(tWidget* psWidget);
void nextButFASFunc(tWidget* psWidget);
