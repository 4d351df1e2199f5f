// The six channel settings and their value texts "Freq:X.YHz" / "Amp:X.YV".
// Main-loop context only.
#include "InitializeFunctions/InitializeFunctions.h"
#include "InitializeFunctions/numeric.h"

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

namespace {

// The scratch array holds two digits and the NUL: the clamp keeps every whole
// part within the larger bound, and the tenths digit is 0..9.
static_assert(kFrequencyMax < 100.0f && kAmplitudeMax < 100.0f);

// Decimal digits of 0..99 into `buffer` (no sign, no leading zero).
void toDecimal(unsigned value, char (&buffer)[3]) {
  int n = 0;
  if (value >= 10) buffer[n++] = static_cast<char>('0' + value / 10);
  buffer[n++] = static_cast<char>('0' + value % 10);
  buffer[n] = '\0';
}

char* append(char* dst, const char* src) {
  while (*src != '\0') *dst++ = *src++;
  return dst;
}

// Clamps *setting into 0..upper (NaN untouched, -0.0 stored as +0.0), then
// writes prefix, whole part, '.', truncated tenths digit, suffix. At most 11
// chars + NUL.
void printSetting(char* out, float* setting, float upper, const char* prefix, const char* suffix) {
  float v = limitToRange(*setting, upper);
  if (v == 0.0f) v = 0.0f;  // also -0.0
  *setting = v;
  // The product is rounded to single precision before truncation: 2.3f * 10 is 23.
  const float tenths = v * 10.0f;
  const int decimal = numeric::truncToInt(tenths) % 10;
  const int whole = numeric::truncToInt(v);

  char buffer[3];
  char* p = append(out, prefix);
  toDecimal(static_cast<unsigned>(whole), buffer);
  p = append(p, buffer);
  *p++ = '.';
  toDecimal(static_cast<unsigned>(decimal), buffer);
  p = append(p, buffer);
  p = append(p, suffix);
  *p = '\0';
}

}  // namespace

void printFreqStr(char* freqstr, float* frequency) {
  printSetting(freqstr, frequency, kFrequencyMax, "Freq:", "Hz");
}

void printAmpStr(char* ampstr, float* amplitude) {
  printSetting(ampstr, amplitude, kAmplitudeMax, "Amp:", "V");
}
