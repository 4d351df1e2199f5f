// PLACEHOLDER
#include "DisplayWaveformCh1/DisplayWaveformCh1.h"
// Makes the channel-1 plot a no-op, so periodicRedraw draws nothing.
void print_waveform_ch1() {}
