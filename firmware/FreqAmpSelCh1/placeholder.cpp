// PLACEHOLDER
#include "FreqAmpSelCh1/FreqAmpSelCh1.h"
// Makes building the channel-1 settings screen a no-op.
void freqAmpSelScreenCh1() {}
