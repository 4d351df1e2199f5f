// Exact decimal (and hexadecimal) text to float conversion.
//
// The significant digits form an integer M, so the value is M x base^E. It is
// written as Num / Den x 2^x with Num and Den integers, and a 57-bit quotient
// of the two plus a sticky bit (remainder non-zero) is enough to round
// correctly to double. The double is then rounded again to float, which is
// what (float)strtod does.
#include "myUart/textToFloat.h"

#include <bit>
#include <cstdint>

namespace {

// ---- Fixed-capacity unsigned integers ----

constexpr int kLimbs = 32;  // 1024 bits; the bounds below need at most 672

struct BigUnsigned {
  std::uint32_t limb[kLimbs];  // little-endian
  int size;                    // limbs in use; limb[size - 1] != 0 unless size == 0
};

void setSmall(BigUnsigned& x, std::uint32_t value) {
  x.limb[0] = value;
  x.size = value != 0 ? 1 : 0;
}

// x = x * factor + addend.
void multiplyAdd(BigUnsigned& x, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < x.size; ++i) {
    const std::uint64_t product = std::uint64_t{x.limb[i]} * factor + carry;
    x.limb[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) x.limb[x.size++] = static_cast<std::uint32_t>(carry);
}

void shiftLeft(BigUnsigned& x, int bits) {
  if (x.size == 0) return;
  const int limbs = bits / 32;
  const int rest = bits % 32;
  int top = x.size + limbs;
  x.limb[top] = 0;
  for (int i = x.size - 1; i >= 0; --i) {
    const std::uint64_t moved = std::uint64_t{x.limb[i]} << rest;
    x.limb[i + limbs + 1] |= static_cast<std::uint32_t>(moved >> 32);
    x.limb[i + limbs] = static_cast<std::uint32_t>(moved);
  }
  for (int i = 0; i < limbs; ++i) x.limb[i] = 0;
  x.size = top + 1;
  while (x.size > 0 && x.limb[x.size - 1] == 0) --x.size;
}

int compare(const BigUnsigned& a, const BigUnsigned& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

// a -= b, for a >= b.
void subtract(BigUnsigned& a, const BigUnsigned& b) {
  std::uint32_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t subtrahend = std::uint64_t{i < b.size ? b.limb[i] : 0u} + borrow;
    borrow = std::uint64_t{a.limb[i]} < subtrahend ? 1u : 0u;
    a.limb[i] = static_cast<std::uint32_t>(std::uint64_t{a.limb[i]} - subtrahend);
  }
  while (a.size > 0 && a.limb[a.size - 1] == 0) --a.size;
}

int bitLength(const BigUnsigned& x) {
  if (x.size == 0) return 0;
  return 32 * (x.size - 1) + static_cast<int>(std::bit_width(x.limb[x.size - 1]));
}

void multiplyByPowerOfFive(BigUnsigned& x, int exponent) {
  constexpr std::uint32_t kFiveTo13 = 1220703125;  // largest power of 5 in 32 bits
  for (; exponent >= 13; exponent -= 13) multiplyAdd(x, kFiveTo13, 0);
  std::uint32_t factor = 1;
  for (; exponent > 0; --exponent) factor *= 5;
  multiplyAdd(x, factor, 0);
}

// ---- Limits ----

// Significant digits kept. A non-zero digit beyond them is replaced by one
// digit 1 after them: no halfway point between two doubles in the range that
// reaches a float (2^-152 to 2^129) has more than 161 significant decimal
// digits, or 15 hexadecimal ones, so rounding does not change.
constexpr int kMaxDecimalDigits = 200;
constexpr int kMaxHexDigits = 32;
// With the leading digit at 10^lead: below 10^-46 (< 2^-150, half the least
// float) the result is zero, from 10^39 (> 2^128) on it is infinity.
constexpr int kMinDecimalLead = -46;
constexpr int kMaxDecimalLead = 38;
// Binary position of the leading hexadecimal digit for the same two limits.
constexpr int kMinHexLeadBit = -155;
constexpr int kMaxHexLeadBit = 127;
// Exponents and digit positions saturate here; far beyond every limit above.
constexpr int kSaturation = 1 << 24;

// Sizes of Num and Den (quotient scaling adds 57 bits and the doubling one):
// decimal Num = M < 10^201 (< 2^668), Den = 5^k with k <= 201 - lead <= 247
// (< 2^574); positive-exponent Num = M x 5^E < 10^39; hex Num < 2^132.
static_assert((kMaxDecimalDigits + 1) * 3322 / 1000 + 1 + 2 <= 32 * kLimbs);
static_assert((kMaxDecimalDigits + 1 - kMinDecimalLead) * 2322 / 1000 + 1 + 57 + 2 <= 32 * kLimbs);
static_assert((kMaxHexDigits + 1) * 4 + 57 + 2 <= 32 * kLimbs);

constinit BigUnsigned numerator{};
constinit BigUnsigned denominator{};

// ---- Rounding ----

struct Binary {
  std::uint64_t mantissa;  // value = mantissa x 2^exponent
  int exponent;
};

// Rounds mantissa x 2^exponent (plus less than one unit when `sticky`) to
// `precision` bits, no unit below 2^minExponent, to nearest, ties to even.
Binary roundTo(std::uint64_t mantissa, int exponent, bool sticky, int precision, int minExponent) {
  const int length = static_cast<int>(std::bit_width(mantissa));
  int unit = exponent + length - precision;
  if (unit < minExponent) unit = minExponent;
  const int shift = unit - exponent;
  if (shift <= 0) return {mantissa, exponent};
  if (shift > length) return {0, unit};
  std::uint64_t kept = mantissa >> shift;
  const std::uint64_t rest = mantissa & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  if (static_cast<int>(std::bit_width(kept)) > precision) {
    kept >>= 1;
    ++unit;
  }
  return {kept, unit};
}

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kInfinityBits = 0x7F800000u;
constexpr std::uint32_t kQuietNanBits = 0x7FC00000u;

// IEEE single layout: sign 31 | biased exponent 30..23 | fraction 22..0.
std::uint32_t encodeFloat(Binary value) {
  constexpr int kMinUnit = -149;  // unit of the subnormals
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 23;
  if (value.mantissa == 0) return 0;
  while (value.mantissa < kHidden && value.exponent > kMinUnit) {
    value.mantissa <<= 1;
    --value.exponent;
  }
  if (value.mantissa < kHidden) return static_cast<std::uint32_t>(value.mantissa);
  const int biased = value.exponent + 23 + 127;
  if (biased >= 255) return kInfinityBits;
  return (static_cast<std::uint32_t>(biased) << 23) | static_cast<std::uint32_t>(value.mantissa - kHidden);
}

// Float bits of numerator / denominator x 2^exponent (numerator non-zero).
// Both buffers are used up.
std::uint32_t quotientToFloat(int exponent) {
  constexpr int kQuotientBits = 57;
  // numerator x 2^shift / denominator lies in [2^55, 2^57).
  const int shift = kQuotientBits - 1 - (bitLength(numerator) - bitLength(denominator));
  if (shift >= 0) {
    shiftLeft(numerator, shift);
  } else {
    shiftLeft(denominator, -shift);
  }
  shiftLeft(denominator, kQuotientBits - 1);
  std::uint64_t quotient = 0;
  for (int bit = kQuotientBits - 1; bit >= 0; --bit) {
    quotient <<= 1;
    if (compare(numerator, denominator) >= 0) {
      subtract(numerator, denominator);
      quotient |= 1;
    }
    if (bit > 0) shiftLeft(numerator, 1);
  }
  const bool sticky = numerator.size != 0;
  const Binary asDouble = roundTo(quotient, exponent - shift, sticky, 53, -1074);
  return encodeFloat(roundTo(asDouble.mantissa, asDouble.exponent, false, 24, -149));
}

// ---- Grammar ----

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Value of `c` as a digit of `base` (10 or 16), or -1.
int digitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  const char u = upper(c);
  if (base == 16 && u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

bool startsWithWord(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (upper(*text) != *word) return false;
  }
  return true;
}

// Significand digits read into `numerator`: value = M x base^(position - count).
struct Significand {
  bool anyDigit;  // at least one digit, zero or not
  int count;      // digits in M
  int position;   // digits before the point, leading zeros not counted
  const char* end;
};

Significand readSignificand(const char* p, int base, int maxDigits) {
  Significand s{false, 0, 0, nullptr};
  setSmall(numerator, 0);
  std::uint32_t chunk = 0;
  std::uint32_t chunkScale = 1;
  const std::uint32_t maxChunkScale = base == 10 ? 1000000000u : (1u << 28);
  bool truncated = false;
  bool pointSeen = false;
  for (;; ++p) {
    if (*p == '.' && !pointSeen) {
      pointSeen = true;
      continue;
    }
    const int digit = digitValue(*p, base);
    if (digit < 0) break;
    s.anyDigit = true;
    if (digit == 0 && s.count == 0) {
      if (pointSeen && s.position > -kSaturation) --s.position;
      continue;
    }
    if (!pointSeen && s.position < kSaturation) ++s.position;
    if (s.count < maxDigits) {
      chunk = chunk * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
      chunkScale *= static_cast<std::uint32_t>(base);
      ++s.count;
      if (chunkScale == maxChunkScale) {
        multiplyAdd(numerator, chunkScale, chunk);
        chunk = 0;
        chunkScale = 1;
      }
    } else if (digit != 0) {
      truncated = true;
    }
  }
  if (truncated) {
    chunk = chunk * static_cast<std::uint32_t>(base) + 1;
    chunkScale *= static_cast<std::uint32_t>(base);
    ++s.count;
  }
  multiplyAdd(numerator, chunkScale, chunk);
  s.end = p;
  return s;
}

// Reads an exponent part "<marker>[sign]digits" at p; 0 when there is none.
int readExponent(const char* p, char marker) {
  if (upper(*p) != marker) return 0;
  ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (digitValue(*p, 10) < 0) return 0;
  int value = 0;
  for (; digitValue(*p, 10) >= 0; ++p) {
    if (value < kSaturation) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

std::uint32_t decimalMagnitude(const char* p, bool& anyDigit) {
  const Significand s = readSignificand(p, 10, kMaxDecimalDigits);
  anyDigit = s.anyDigit;
  if (numerator.size == 0) return 0;
  const int exponent = readExponent(s.end, 'E');
  const int lead = s.position + exponent - 1;
  if (lead > kMaxDecimalLead) return kInfinityBits;
  if (lead < kMinDecimalLead) return 0;
  const int scale = s.position - s.count + exponent;  // value = M x 10^scale
  setSmall(denominator, 1);
  if (scale >= 0) {
    multiplyByPowerOfFive(numerator, scale);
  } else {
    multiplyByPowerOfFive(denominator, -scale);
  }
  return quotientToFloat(scale);
}

std::uint32_t hexMagnitude(const char* p) {
  const Significand s = readSignificand(p, 16, kMaxHexDigits);
  if (numerator.size == 0) return 0;
  const int exponent = readExponent(s.end, 'P');
  const int leadBit = 4 * (s.position - 1) + exponent;
  if (leadBit > kMaxHexLeadBit) return kInfinityBits;
  if (leadBit < kMinHexLeadBit) return 0;
  setSmall(denominator, 1);
  return quotientToFloat(4 * (s.position - s.count) + exponent);
}

bool startsHexNumber(const char* p) {
  if (p[0] != '0' || upper(p[1]) != 'X') return false;
  if (digitValue(p[2], 16) >= 0) return true;
  return p[2] == '.' && digitValue(p[3], 16) >= 0;
}

}  // namespace

float textToFloat(const char* text) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  std::uint32_t sign = 0;
  if (*p == '+' || *p == '-') {
    sign = *p == '-' ? kSignBit : 0;
    ++p;
  }
  std::uint32_t magnitude = 0;
  if (startsWithWord(p, "INF")) {
    magnitude = kInfinityBits;
  } else if (startsWithWord(p, "NAN")) {
    magnitude = kQuietNanBits;
  } else if (startsHexNumber(p)) {
    magnitude = hexMagnitude(p + 2);
  } else {
    bool anyDigit = false;
    magnitude = decimalMagnitude(p, anyDigit);
    if (!anyDigit) sign = 0;  // no conversion at all: +0, whatever sign stood there
  }
  return std::bit_cast<float>(sign | magnitude);
}
