// PLACEHOLDER: replaced by the real implementation.
#include "InitializeFunctions/InitializeFunctions.h"

// Starts both channels at 2 Hz, 1 V and sine; the print functions neither clamp nor write text,
// and the all-zero tables describe a flat line.
constinit float freq = 2.0f;
constinit float amp = 1.0f;
constinit float freqCh2 = 2.0f;
constinit float ampCh2 = 1.0f;
constinit char ch1 = 'n';
constinit char ch2 = 'n';
constinit char freqStr[15]{};
constinit char ampStr[15]{};
constinit char freqStrCh2[15]{};
constinit char ampStrCh2[15]{};
void printFreqStr(char*, float*) {}
void printAmpStr(char*, float*) {}
constinit float sine[320]{};
constinit float square[320]{};
constinit float tri[320]{};
