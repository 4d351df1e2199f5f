/*
 * Pins the clock arithmetic to fixed numbers, using plain integers in and out. A table of RCC and
 * RCC2 register words goes through clockFromRcc and must give an exact frequency in Hz, or 0 where
 * the words select no usable clock. Separate tests split peripheral ids into a clock-gate address
 * and bit, and turn a clock and a number of milliseconds into delay-loop counts. The cases share
 * no state, so their order does not matter.
 */
#include "driverlib/sysctl_math.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using sysctl::clockFromRcc;

constexpr std::uint32_t kRccReset = sysctl::rcc::RESET_VALUE;
// Paired with this word, the RCC fields alone decide the frequency, so rows about RCC use it as
// their second argument.
constexpr std::uint32_t kRcc2Reset = sysctl::rcc2::RESET_VALUE;

// RCC word from its fields; reserved bits as at reset are irrelevant to the clock.
constexpr std::uint32_t rcc(std::uint32_t sysdiv, bool useSysdiv, bool bypass, std::uint32_t xtal,
                            std::uint32_t oscsrc, bool pwrdn = false) {
  // Nothing is masked, so arguments must fit their fields: sysdiv up to 15, xtal up to 31, oscsrc
  // up to 3. A larger value would spill into the next field. As an example, rcc(4, true, false,
  // 0x15, 0) is 0x02000000 | 0x00400000 | 0x540 = 0x02400540, the firmware word in the table.
  return sysdiv << 23 | (useSysdiv ? 1u << 22 : 0) | (pwrdn ? 1u << 13 : 0) | (bypass ? 1u << 11 : 0) |
         xtal << 6 | oscsrc << 4;
}

// RCC2 word with USERCC2 set.
constexpr std::uint32_t rcc2(std::uint32_t sysdiv2, bool lsb, bool div400, bool bypass2,
                             std::uint32_t oscsrc2, bool pwrdn2 = false) {
  // Here sysdiv2 may reach 63 and oscsrc2 may reach 7. Bit 22 is the divider's low bit in this
  // word, whereas in RCC it enables the divider, so RCC2 rows still set or clear the enable
  // through their RCC word.
  return 1u << 31 | (div400 ? 1u << 30 : 0) | sysdiv2 << 23 | (lsb ? 1u << 22 : 0) | (pwrdn2 ? 1u << 13 : 0) |
         (bypass2 ? 1u << 11 : 0) | oscsrc2 << 4;
}

struct ClockCase {
  const char* what;
  std::uint32_t rcc;
  std::uint32_t rcc2;
  // Zero is the expected answer for an undefined crystal code, a reserved source or a PLL that
  // cannot run.
  std::uint32_t hz;
};

class ClockFromRcc : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFromRcc, SelectsTheDocumentedFrequency) {
  const ClockCase& c = GetParam();
  // The suite has no name generator, so the text is what identifies a failing row.
  EXPECT_EQ(clockFromRcc(c.rcc, c.rcc2), c.hz) << c.what;
}

// The divisor is the field plus one: sysdiv 3 gives 200 MHz / 4 = 50 MHz. With DIV400, SYSDIV2 and
// LSB join into one field: 2 and 1 make 5, so 400 MHz / 6 truncates to 66,666,666 Hz. Bypass takes
// the source itself, divided only if RCC bit 22 is set; hence the 32.768 kHz row uses 0x00000540
// and the crystal / 4 row 0x00400540.
INSTANTIATE_TEST_SUITE_P(
    Table, ClockFromRcc,
    ::testing::Values(
        ClockCase{"firmware word: PLL / 2 / 5 from a 16 MHz crystal", 0x02400540, kRcc2Reset, 40'000'000},
        ClockCase{"firmware word with RCC2 cleared", 0x02400540, 0, 40'000'000},
        ClockCase{"reset: PIOSC, bypassed, no divider", kRccReset, kRcc2Reset, 16'000'000},
        ClockCase{"PLL / 2 / 4", rcc(3, true, false, 0x15, 0), kRcc2Reset, 50'000'000},
        ClockCase{"PLL / 2 / 10", rcc(9, true, false, 0x15, 0), kRcc2Reset, 20'000'000},
        ClockCase{"PLL / 2 / 16, largest RCC divider", rcc(15, true, false, 0x15, 0), kRcc2Reset, 12'500'000},
        ClockCase{"PLL runs at 400 MHz whatever the crystal", rcc(4, true, false, 0x0E, 0), kRcc2Reset,
                  40'000'000},
        ClockCase{"PLL from PIOSC", rcc(4, true, false, 0x00, 1), kRcc2Reset, 40'000'000},
        ClockCase{"PLL forces the divider even without USESYSDIV", rcc(4, false, false, 0x15, 0), kRcc2Reset,
                  40'000'000},
        ClockCase{"bypass: 16 MHz crystal undivided", rcc(4, false, true, 0x15, 0), kRcc2Reset, 16'000'000},
        ClockCase{"bypass: 16 MHz crystal / 5", rcc(4, true, true, 0x15, 0), kRcc2Reset, 3'200'000},
        ClockCase{"bypass: 8 MHz crystal / 2", rcc(1, true, true, 0x0E, 0), kRcc2Reset, 4'000'000},
        ClockCase{"bypass: 25 MHz crystal, last code", rcc(0, false, true, 0x1A, 0), kRcc2Reset, 25'000'000},
        ClockCase{"bypass: 4 MHz crystal, first code", rcc(0, false, true, 0x06, 0), kRcc2Reset, 4'000'000},
        ClockCase{"bypass: 14.31818 MHz crystal", rcc(0, false, true, 0x14, 0), kRcc2Reset, 14'318'180},
        ClockCase{"bypass: 7.3728 MHz crystal / 3", rcc(2, true, true, 0x0D, 0), kRcc2Reset, 2'457'600},
        ClockCase{"bypass: PIOSC / 4", rcc(0, false, true, 0x15, 2), kRcc2Reset, 4'000'000},
        ClockCase{"bypass: LFIOSC", rcc(0, false, true, 0x15, 3), kRcc2Reset, 30'000},
        ClockCase{"undefined crystal code below 0x06", rcc(0, false, true, 0x05, 0), kRcc2Reset, 0},
        ClockCase{"undefined crystal code above 0x1A", rcc(4, true, false, 0x1B, 0), kRcc2Reset, 0},
        ClockCase{"PLL selected but powered down", rcc(4, true, false, 0x15, 0, true), kRcc2Reset, 0},
        ClockCase{"PLL cannot lock to PIOSC / 4", rcc(4, true, false, 0x15, 2), kRcc2Reset, 0},
        ClockCase{"RCC2: PLL / 2 / 5 from 200 MHz", 0x00400540, rcc2(4, false, false, false, 0), 40'000'000},
        ClockCase{"RCC2: DIV400, SYSDIV2:LSB = 4 -> 400 / 5", 0x00400540, rcc2(2, false, true, false, 0),
                  80'000'000},
        ClockCase{"RCC2: DIV400, SYSDIV2:LSB = 5 -> 400 / 6", 0x00400540, rcc2(2, true, true, false, 0),
                  66'666'666},
        ClockCase{"RCC2: largest SYSDIV2", 0x00400540, rcc2(63, false, false, false, 0), 3'125'000},
        ClockCase{"RCC2 overrides RCC's bypass", rcc(4, true, true, 0x15, 0), rcc2(4, false, false, false, 0),
                  40'000'000},
        ClockCase{"RCC2 overrides RCC's divider", rcc(9, true, false, 0x15, 0),
                  rcc2(4, false, false, false, 0), 40'000'000},
        ClockCase{"RCC2 bypass: 32.768 kHz source", 0x00000540, rcc2(0, false, false, true, 7), 32'768},
        ClockCase{"RCC2 bypass: crystal from RCC's XTAL / 4", 0x00400540, rcc2(3, false, false, true, 0),
                  4'000'000},
        ClockCase{"RCC2 reserved source 4", 0x00000540, rcc2(0, false, false, true, 4), 0},
        ClockCase{"RCC2 PLL powered down", 0x00400540, rcc2(4, false, false, false, 0, true), 0}));

// Bits 8 to 15 of an id are the offset from 0x400FE600 and the low byte is the bit number:
// 0xF0001C02 gives 0x400FE61C and 1 << 2.
TEST(ClockGateOf, DecodesTheIdsTheDriversUse) {
  struct Case {
    std::uint32_t id;
    std::uint32_t address;
    std::uint32_t bit;
  };
  // UART0, GPIO A/B/D/F, SSI2, ADC0, Timer1.
  const Case cases[] = {{0xF0001800, 0x400FE618, 1u << 0}, {0xF0000800, 0x400FE608, 1u << 0},
                        {0xF0000801, 0x400FE608, 1u << 1}, {0xF0000803, 0x400FE608, 1u << 3},
                        {0xF0000805, 0x400FE608, 1u << 5}, {0xF0001C02, 0x400FE61C, 1u << 2},
                        {0xF0003800, 0x400FE638, 1u << 0}, {0xF0000401, 0x400FE604, 1u << 1},
                        {0xF000081F, 0x400FE608, 1u << 31}};
  for (const Case& c : cases) {
    const sysctl::ClockGate gate = sysctl::clockGateOf(c.id);
    EXPECT_EQ(gate.address, c.address) << std::hex << c.id;
    EXPECT_EQ(gate.bit, c.bit) << std::hex << c.id;
  }
}

// Low bytes 0x20 and 0xFF name bits 32 and 255. Shifting a 32-bit value that far is undefined in
// C++, so the expected mask is an explicit 0.
TEST(ClockGateOf, BitNumbersPastTheRegisterSelectNoBit) {
  EXPECT_EQ(sysctl::clockGateOf(0xF0000820).bit, 0u);
  EXPECT_EQ(sysctl::clockGateOf(0xF00008FF).bit, 0u);
}

TEST(DelayCountsForMs, ThreeCyclesPerCountAtTheLiveClock) {
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 1), 13'333u);
  // The counts per millisecond are truncated before multiplying: 13,333 * 2000 = 26,666,000, not
  // the 26,666,666 that a single division at the end would give.
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 2000), 26'666'000u);
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 10), 133'330u);
  EXPECT_EQ(sysctl::delayCountsForMs(16'000'000, 2000), 10'666'000u);  // reset clock: 5,333 per ms
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 0), 0u);
  EXPECT_EQ(sysctl::delayCountsForMs(2999, 2000), 0u);  // below one count per ms
  // Largest delay that fits 32 bits at 40 MHz, and the product wrapping one past it.
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 322'130), 4'294'959'290u);
  // The expected value is 5,327: unsigned arithmetic wraps, so one millisecond more turns the
  // longest delay into a very short one.
  EXPECT_EQ(sysctl::delayCountsForMs(40'000'000, 322'131), 4'294'972'623u - 4'294'967'296u);
}

}  // namespace
