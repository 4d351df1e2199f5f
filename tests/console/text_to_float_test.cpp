// textToFloat against the host C library's (float)strtod.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "myUart/textToFloat.h"

namespace {

// Equal bit patterns; two NaNs count as equal when their signs agree (the C
// library may carry a payload from "NAN(...)").
bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

float reference(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

std::string hexBits(float f) {
  char out[16];
  std::snprintf(out, sizeof out, "%08x", std::bit_cast<std::uint32_t>(f));
  return out;
}

TEST(TextToFloat, KnownValues) {
  struct Case {
    const char* text;
    float value;
  };
  const Case cases[] = {
      {"5", 5.0f},
      {"2.999", 2.999f},
      {"  \t\n\v\f\r-12.5e-1xyz", -1.25f},
      {"+.5", 0.5f},
      {"5.", 5.0f},
      {"1E1", 10.0f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"12HZ", 12.0f},
      {"", 0.0f},
      {"XYZ", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"0x1P3", 8.0f},
      {"0x", 0.0f},
      {"0x.8p1", 1.0f},
      {"InFiNiTy", INFINITY},
      {"-inf", -INFINITY},
      {"1e39", INFINITY},
      {"3.4028235e38", FLT_MAX},
      {"3.40282357e38", INFINITY},            // above FLT_MAX's upper halfway point
      {"1.4e-45", std::bit_cast<float>(1u)},  // least subnormal
      {"7.006e-46", 0.0f},                    // just below half the least subnormal
      {"7.0064923216240862e-46", std::bit_cast<float>(1u)},
      {"1e-400", 0.0f},
      {"0.000000000000000000000000000000000000000000000000000000000001e60", 1.0f},
      {"100000000000000000000000000000000000000000000000000000000000e-58", 10.0f},
      // Halfway between 1 and the next float, plus 1e-25: rounded directly it
      // would go up; the nearest double is the halfway point itself, whose tie
      // goes to the even float 1.0.
      {"1.0000000596046447753906251", 1.0f},
      // The halfway point plus 1e-16 already rounds to a double above it.
      {"1.0000000596046449", 1.00000012f},
  };
  for (const Case& c : cases) {
    const float got = textToFloat(c.text);
    EXPECT_TRUE(sameFloat(got, c.value))
        << '"' << c.text << "\" gave " << hexBits(got) << ", want " << hexBits(c.value);
    EXPECT_TRUE(sameFloat(got, reference(c.text))) << c.text;
  }
  EXPECT_TRUE(std::isnan(textToFloat("nan")) && !std::signbit(textToFloat("nan")));
  EXPECT_TRUE(std::isnan(textToFloat("-NaN(12)")) && std::signbit(textToFloat("-NaN(12)")));
  EXPECT_TRUE(std::signbit(textToFloat("-0")));
  EXPECT_TRUE(std::signbit(textToFloat("-0x")));
}

// ---- Generated inputs ----

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::string next() {
    std::string text = blanks() + sign();
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        text += decimal();
        break;
      case 4:
        text += halfway(0);
        break;
      case 5:
        text += halfway(1);
        break;
      case 6:
        text += halfway(2);
        break;
      case 7:
        text += word();
        break;
      case 8:
        text += hex();
        break;
      default:
        text += noise();
        break;
    }
    return text + suffix();
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  char digit() { return static_cast<char>('0' + pick(10)); }

  std::string blanks() {
    static const char kBlanks[] = " \t\n\v\f\r";
    std::string s;
    if (pick(4) == 0) {
      for (int n = pick(4); n >= 0; --n) s += kBlanks[pick(6)];
    }
    return s;
  }
  std::string sign() {
    switch (pick(4)) {
      case 0:
        return "-";
      case 1:
        return "+";
      default:
        return "";
    }
  }
  std::string exponent() {
    std::string s(1, pick(2) == 0 ? 'e' : 'E');
    s += sign();
    return s + std::to_string(pick(801) - 400);
  }
  // Up to 47 significant digits, leading zeros, a point anywhere, an exponent.
  std::string decimal() {
    std::string s(pick(3) == 0 ? pick(4) : 0, '0');
    const int digits = 1 + pick(47);
    const int point = pick(digits + 2) - 1;  // -1: none
    for (int i = 0; i < digits; ++i) {
      if (i == point) s += '.';
      s += digit();
    }
    if (pick(3) != 0) s += exponent();
    return s;
  }
  // A halfway point between two adjacent floats or doubles, or the point half a
  // double unit beside a float halfway point (where rounding to double first
  // decides the float), written exactly or cut to at most 47 significant
  // digits (now and then up to 200), nudged in its last digit or extended.
  std::string halfway(int kind) {
    long double point = 0;
    if (kind == 0 || kind == 2) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random_() % 0x7F7FFFFFu));
      point = (static_cast<long double>(f) + std::nextafter(f, INFINITY)) / 2;
      if (kind == 2) {
        const long double halfDoubleUnit = std::ldexp(1.0L, std::ilogb(static_cast<double>(point)) - 53);
        point += pick(2) == 0 ? halfDoubleUnit : -halfDoubleUnit;
      }
    } else {
      // Doubles from about 2^-160 to 2^130: the range that reaches a float.
      const double d =
          std::ldexp(1.0 + std::uniform_real_distribution<double>(0, 1)(random_), pick(290) - 160);
      point = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    }
    const int digits = pick(8) == 0 ? pick(200) : pick(47);
    char text[256];
    std::snprintf(text, sizeof text, "%.*Le", digits, point);
    std::string s = text;
    const std::size_t e = s.find('e');
    switch (pick(4)) {
      case 0: {
        char& last = s[e - 1];
        if (last != '.')
          last = static_cast<char>(last == '9' ? '8' : last == '0' ? '1' : last + (pick(2) ? 1 : -1));
        break;
      }
      case 1:
        if (digits < 47) s.insert(e, std::string(static_cast<std::size_t>(pick(47 - digits)), '0') + "1");
        break;
      default:
        break;
    }
    return s;
  }
  std::string word() {
    static const char* const kWords[] = {"inf",      "infinity", "infinit", "in", "nan",
                                         "nan(123)", "nan(",     "na",      "i",  "n"};
    std::string s = kWords[pick(10)];
    for (char& c : s) {
      if (pick(2) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
  }
  std::string hex() {
    static const char kHex[] = "0123456789abcdefABCDEF";
    std::string s = pick(2) ? "0x" : "0X";
    const int digits = pick(20);
    const int point = pick(digits + 2) - 1;
    for (int i = 0; i < digits; ++i) {
      if (i == point) s += '.';
      s += kHex[pick(22)];
    }
    if (pick(2) == 0) s += (pick(2) ? "p" : "P") + sign() + std::to_string(pick(400) - 200);
    return s;
  }
  std::string noise() {
    static const char kChars[] = "0123456789.eE+-xXpPiInNaAfF( )\t";
    std::string s;
    for (int n = pick(12); n > 0; --n) s += kChars[pick(sizeof kChars - 1)];
    return s;
  }
  std::string suffix() {
    static const char* const kSuffixes[] = {"",    "",   "",    "HZ", "x",  "e",   "e+", "E-", ".",
                                            "..5", " 7", "abc", "-",  "p3", "\t9", "(",  ")"};
    return kSuffixes[pick(17)];
  }

  std::mt19937_64 random_;
};

TEST(TextToFloat, MatchesStrtodOnGeneratedInputs) {
  constexpr int kInputs = 1200000;
  Generator generator(20261222);
  int mismatches = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::string text = generator.next();
    const float got = textToFloat(text.c_str());
    const float want = reference(text);
    if (!sameFloat(got, want)) {
      if (++mismatches <= 20)
        ADD_FAILURE() << '"' << text << "\" gave " << hexBits(got) << ", strtod " << hexBits(want);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << kInputs << " inputs";
}

}  // namespace
