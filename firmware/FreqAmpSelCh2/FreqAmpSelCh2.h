// Channel-2 frequency and amplitude screen.
#pragma once

#include "grlib/pushbutton.h"

// Declares the channel-2 settings screen, which sits between the channel-1 settings and the
// channel-1 waveform in the NEXT order. Other screens enter it through the parameterless build
// function, and the callbacks must be declared here because the button definitions name them
// before their bodies appear.
void freqAmpSelScreenCh2();
void updateFreqCh2();
void updateAmpCh2();

extern tPushButtonWidget freqCoarseIncButCh2, freqCoarseDecButCh2, freqFineIncButCh2, freqFineDecButCh2;
extern tPushButtonWidget ampCoarseIncButCh2, ampCoarseDecButCh2, ampFineIncButCh2, ampFineDecButCh2;
extern tPushButtonWidget backButFASCh2, nextButFASCh2;
extern tRectangle freqRectCh2, freqCoarseRectCh2, freqFineRectCh2, ampRectCh2, ampCoarseRectCh2,
    ampFineRectCh2, freqAmpRectCh2;

void freqCoarseIncButCh2Fun(tWidget* psWidget);
void freqCoarseDecButCh2Fun(tWidget* psWidget);
void freqFineIncButCh2Fun(tWidget* psWidget);
void freqFineDecButCh2Fun(tWidget* psWidget);
void ampCoarseIncButCh2Fun(tWidget* psWidget);
void ampCoarseDecButCh2Fun(tWidget* psWidget);
void ampFineIncButCh2Fun(tWidget* psWidget);
void ampFineDecButCh2Fun(tWidget* psWidget);
void backButFASFuncCh2(tWidget* psWidget);
void nextButFASFuncCh2(tWidget* psWidget);
