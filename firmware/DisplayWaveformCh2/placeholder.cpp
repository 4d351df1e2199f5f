// PLACEHOLDER
#include "DisplayWaveformCh2/DisplayWaveformCh2.h"
// Makes the channel-2 plot a no-op, so periodicRedraw draws nothing.
void print_waveform_ch2() {}
