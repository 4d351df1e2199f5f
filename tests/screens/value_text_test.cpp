// Value texts of the channel settings: clamp written back, truncated tenths
// digit from a single-precision product, NaN shown as 0.0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "InitializeFunctions/InitializeFunctions.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct TextCase {
  float given;
  float stored;  // NaN: left unchanged
  const char* frequencyText;
  const char* amplitudeText;
};

// One table for both formatters: the amplitude bound is 3, the frequency bound 10.
const TextCase kCases[] = {
    {12.5f, 10.0f, "Freq:10.0Hz", nullptr},
    {12.5f, 3.0f, nullptr, "Amp:3.0V"},
    {-1.0f, 0.0f, "Freq:0.0Hz", "Amp:0.0V"},
    {-0.0f, 0.0f, "Freq:0.0Hz", "Amp:0.0V"},
    {0.0f, 0.0f, "Freq:0.0Hz", "Amp:0.0V"},
    {10.0f, 10.0f, "Freq:10.0Hz", nullptr},
    {9.99f, 9.99f, "Freq:9.9Hz", nullptr},
    {2.3f, 2.3f, "Freq:2.3Hz", "Amp:2.3V"},
    {2.95f, 2.95f, "Freq:2.9Hz", "Amp:2.9V"},
    {3.0f, 3.0f, "Freq:3.0Hz", "Amp:3.0V"},
    {3.2f, 3.0f, nullptr, "Amp:3.0V"},
    {3.2f, 3.2f, "Freq:3.2Hz", nullptr},
    {2.3999998f, 2.3999998f, "Freq:2.3Hz", "Amp:2.3V"},
    {2.2999999f, 2.2999999f, "Freq:2.3Hz", "Amp:2.3V"},
    {0.05f, 0.05f, "Freq:0.0Hz", "Amp:0.0V"},
    {kNaN, kNaN, "Freq:0.0Hz", "Amp:0.0V"},
};

void expectStored(float got, float want, float given) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << "given " << given;
  } else {
    EXPECT_EQ(got, want) << "given " << given;
    EXPECT_FALSE(std::signbit(got)) << "given " << given << ": the clamp stores +0.0";
  }
}

// The buffer is prefilled so a missing terminator or a write past it shows.
void expectText(const char (&buffer)[15], const char* want, float given) {
  const std::size_t n = std::strlen(want);
  EXPECT_EQ(std::string(buffer, n), want) << "given " << given;
  EXPECT_EQ(buffer[n], '\0') << "given " << given;
  for (std::size_t i = n + 1; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], '#') << "byte " << i << " overwritten";
}

// Runs every case that has a text for this formatter through it.
void expectCases(const char* TextCase::*text, void (*format)(char*, float*)) {
  for (const TextCase& c : kCases) {
    if (c.*text == nullptr) continue;
    char buffer[15];
    std::memset(buffer, '#', sizeof buffer);
    float setting = c.given;
    format(buffer, &setting);
    expectStored(setting, c.stored, c.given);
    expectText(buffer, c.*text, c.given);
  }
}

TEST(ValueText, FrequencyClampsAndFormats) { expectCases(&TextCase::frequencyText, printFreqStr); }

TEST(ValueText, AmplitudeClampsAndFormats) { expectCases(&TextCase::amplitudeText, printAmpStr); }

// Every tenth over the frequency range, stored as k / 10 in single precision:
// each shows its own digits (the one- and two-digit whole parts included).
TEST(ValueText, EveryTenthInRange) {
  for (int k = 0; k <= 100; ++k) {
    float setting = static_cast<float>(k) / 10.0f;
    char buffer[15];
    printFreqStr(buffer, &setting);
    const std::string want = "Freq:" + std::to_string(k / 10) + "." + std::to_string(k % 10) + "Hz";
    EXPECT_EQ(std::string(buffer), want) << "k=" << k;
  }
}

TEST(ValueText, InitialSettings) {
  EXPECT_EQ(freq, 2.0f);
  EXPECT_EQ(amp, 1.0f);
  EXPECT_EQ(freqCh2, 2.0f);
  EXPECT_EQ(ampCh2, 1.0f);
  EXPECT_EQ(ch1, 'n');
  EXPECT_EQ(ch2, 'n');
  EXPECT_EQ(freqStr[0], '\0');
  EXPECT_EQ(ampStrCh2[0], '\0');
}

}  // namespace
