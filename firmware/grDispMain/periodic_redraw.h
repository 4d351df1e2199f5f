// The main loop's periodic plot of the waveform screen being shown: one call
// per loop pass. Main-loop context.
#pragma once

#include "DisplayWaveformCh1/DisplayWaveformCh1.h"
#include "DisplayWaveformCh2/DisplayWaveformCh2.h"

// Loop passes between two plots of the waveform screen being shown.
constexpr int kRedrawPasses = 100000;

// Advances the counter of the waveform screen being shown ('d' channel 1,
// 'e' channel 2) and plots when it reaches kRedrawPasses. The other counter
// is left alone, so a count paused by leaving a screen continues on return.
inline void periodicRedraw(char code, int& count1, int& count2) {
  if (code == 'd') {
    if (++count1 == kRedrawPasses) {
      print_waveform_ch1();
      count1 = 0;
    }
  } else if (code == 'e') {
    if (++count2 == kRedrawPasses) {
      print_waveform_ch2();
      count2 = 0;
    }
  }
}
