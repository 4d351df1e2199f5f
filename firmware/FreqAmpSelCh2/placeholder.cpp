// PLACEHOLDER
#include "FreqAmpSelCh2/FreqAmpSelCh2.h"
// Makes building the channel-2 settings screen a no-op.
void freqAmpSelScreenCh2() {}
