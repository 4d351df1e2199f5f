// System control: the clock RCC/RCC2 select, PLL lock status and clock gates.
#include "soc/sysctl.h"

#include <gtest/gtest.h>

#include "base/scheduler.h"

namespace fgsim {
namespace {

// RCC fields: OSCSRC 5:4, XTAL 10:6, BYPASS 11, PWRDN 13, USESYSDIV 22, SYSDIV 26:23.
constexpr std::uint32_t rcc(std::uint32_t oscsrc, std::uint32_t xtal, bool bypass, bool pwrdn, bool usesysdiv,
                            std::uint32_t sysdiv) {
  // No argument is masked, so each must fit its field: oscsrc in 2 bits, xtal in 5, sysdiv in 4. A
  // wider value would spill into the next field. For example rcc(0, 0x15, false, false, true, 4)
  // gives 0x540 + 0x400000 + 0x2000000 = 0x02400540.
  return (oscsrc << 4) | (xtal << 6) | (bypass ? 1u << 11 : 0) | (pwrdn ? 1u << 13 : 0) |
         (usesysdiv ? 1u << 22 : 0) | (sysdiv << 23);
}
// RCC2 fields: OSCSRC2 6:4, BYPASS2 11, PWRDN2 13, SYSDIV2LSB 22, SYSDIV2 28:23, DIV400 30, USERCC2 31.
constexpr std::uint32_t rcc2(std::uint32_t oscsrc2, bool bypass2, bool pwrdn2, bool lsb,
                             std::uint32_t sysdiv2, bool div400) {
  // USERCC2 is set in every value built here, so a write of it puts RCC2 in charge. A case that
  // wants RCC alone has to use the reset value instead. The arguments are not masked here either.
  return (oscsrc2 << 4) | (bypass2 ? 1u << 11 : 0) | (pwrdn2 ? 1u << 13 : 0) | (lsb ? 1u << 22 : 0) |
         (sysdiv2 << 23) | (div400 ? 1u << 30 : 0) | (1u << 31);
}

TEST(SysCtl, ResetValuesSelectThe16MHzInternalOscillator) {
  Scheduler s;
  SysCtl sysctl(s);
  // This value has OSCSRC 1, BYPASS and PWRDN set and USESYSDIV clear, so the SYSDIV of 15 does
  // not divide and the 16 MHz source reaches the chip whole.
  EXPECT_EQ(sysctl.read(SysCtl::kRcc, 4), 0x078E3AD1u);
  EXPECT_EQ(sysctl.read(SysCtl::kRcc2, 4), 0x07C06810u);
  EXPECT_EQ(sysctl.systemClockHz(), 16'000'000u);
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4), 0u);
}

struct ClockCase {
  const char* what;
  std::uint32_t rcc;
  std::uint32_t rcc2;
  std::uint32_t hz;
};

TEST(SysCtl, ClockFromRccAndRcc2) {
  // Bit 31 is clear in the reset value, so RCC alone decides the clock in the cases that use it.
  const std::uint32_t rcc2Off = SysCtl::kRcc2Reset;
  // A divider field holds the divisor less one. The PLL cases divide 200 MHz: SYSDIV 4 gives 200 /
  // 5 = 40 MHz and SYSDIV 3 gives 200 / 4 = 50 MHz. With DIV400 the LSB extends SYSDIV2 downwards
  // and 400 MHz is divided by 2 x SYSDIV2 + LSB + 1: 400 / 5 = 80 MHz for 2 and 0, 400 / 10 = 40
  // MHz for 4 and 1.
  const ClockCase cases[] = {
      {"PLL from 16 MHz crystal, SYSDIV 4", rcc(0, 0x15, false, false, true, 4), rcc2Off, 40'000'000},
      {"PLL, SYSDIV 4 without USESYSDIV (divider forced)", rcc(0, 0x15, false, false, false, 4), rcc2Off,
       40'000'000},
      {"PLL, SYSDIV 3", rcc(0, 0x15, false, false, true, 3), rcc2Off, 50'000'000},
      {"bypass, crystal 16 MHz undivided", rcc(0, 0x15, true, true, false, 4), rcc2Off, 16'000'000},
      {"bypass, crystal 8 MHz / 2", rcc(0, 0x0E, true, true, true, 1), rcc2Off, 4'000'000},
      {"bypass, PIOSC / 4 oscillator", rcc(2, 0x15, true, true, false, 0), rcc2Off, 4'000'000},
      {"RCC2 PLL, SYSDIV2 4", rcc(0, 0x15, true, true, false, 0), rcc2(0, false, false, false, 4, false),
       40'000'000},
      {"RCC2 DIV400, SYSDIV2 2 LSB 0: 80 MHz", rcc(0, 0x15, true, true, false, 0),
       rcc2(0, false, false, false, 2, true), 80'000'000},
      {"RCC2 DIV400, SYSDIV2 4 LSB 1: 400/10", rcc(0, 0x15, true, true, false, 0),
       rcc2(0, false, false, true, 4, true), 40'000'000},
      {"RCC2 bypass, 32.768 kHz", rcc(0, 0x15, false, false, false, 0), rcc2(7, true, true, false, 0, false),
       32'768},
      {"RCC2 bypass, PIOSC with RCC's USESYSDIV and SYSDIV2 1", rcc(0, 0x15, false, false, true, 0),
       rcc2(1, true, true, false, 1, false), 8'000'000},
  };
  for (const ClockCase& c : cases) {
    // A new model for each case keeps the RCC2 setting of one from overriding the RCC of the next.
    Scheduler s;
    SysCtl sysctl(s);
    sysctl.write(SysCtl::kRcc, c.rcc, 4);
    sysctl.write(SysCtl::kRcc2, c.rcc2, 4);
    // No time passes after the writes, so the PLL cases expect the selected frequency at once,
    // without waiting for the lock.
    EXPECT_EQ(sysctl.systemClockHz(), c.hz) << c.what;
  }
}

TEST(SysCtl, PllLockFlagRisesAfterPowerUpAndClearsByMisc) {
  Scheduler s;
  SysCtl sysctl(s);
  s.runUntil(fromMicros(100));
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u) << "PLL powered down at reset";
  // Bypass still on: the PLL powers up and locks while the oscillator clocks the chip.
  sysctl.write(SysCtl::kRcc, rcc(0, 0x15, true, false, false, 4), 4);
  // The lock time counts from the RCC write above. Stopping one picosecond short, then stepping by
  // one, pins the flag to the exact instant.
  s.runUntil(s.now() + SysCtl::kPllLockTime - 1);
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u);
  s.runUntil(s.now() + 1);
  EXPECT_NE(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u);
  EXPECT_EQ(sysctl.read(SysCtl::kMisc, 4), 0u) << "MISC shows only unmasked-enabled bits";
  // A one in IMC lets the flag through to MISC. RIS is already set, so MISC follows without any
  // time passing.
  sysctl.write(SysCtl::kImc, SysCtl::kPlllris, 4);
  EXPECT_EQ(sysctl.read(SysCtl::kMisc, 4), SysCtl::kPlllris);
  // MISC is write-one-to-clear, and the clear reaches the raw flag in RIS.
  sysctl.write(SysCtl::kMisc, SysCtl::kPlllris, 4);
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u);
  // RIS itself is read-only.
  sysctl.write(SysCtl::kRis, 0xFFFFFFFF, 4);
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4), 0u);
}

TEST(SysCtl, PllLockFollowsRcc2PowerWhenRcc2IsInUse) {
  Scheduler s;
  SysCtl sysctl(s);
  // RCC2 has to take over, with its PLL powered down, before RCC clears PWRDN. In the other order
  // RCC's power bit would still count when it is written.
  sysctl.write(SysCtl::kRcc2, rcc2(0, true, true, false, 4, false), 4);
  sysctl.write(SysCtl::kRcc, rcc(0, 0x15, true, false, false, 4), 4);  // RCC's PWRDN is ignored now
  s.runUntil(fromMillis(1));
  EXPECT_EQ(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u);
  // Only PWRDN2 changes here, so the lock time starts at this write.
  sysctl.write(SysCtl::kRcc2, rcc2(0, true, false, false, 4, false), 4);
  s.runUntil(s.now() + SysCtl::kPllLockTime);
  EXPECT_NE(sysctl.read(SysCtl::kRis, 4) & SysCtl::kPlllris, 0u);
}

TEST(SysCtl, ReadyRegistersFollowTheGates) {
  Scheduler s;
  SysCtl sysctl(s);
  const std::uint32_t gates[] = {SysCtl::kRcgcTimer, SysCtl::kRcgcGpio, SysCtl::kRcgcUart, SysCtl::kRcgcSsi,
                                 SysCtl::kRcgcAdc};
  for (std::uint32_t gate : gates) {
    EXPECT_EQ(sysctl.read(gate + SysCtl::kReadyOffset, 4), 0u) << std::hex << gate;
    // 0x2B has bits 0, 1, 3 and 5 set, which is why clocked() is true for 5 and false for 2 below.
    sysctl.write(gate, 0x2B, 4);
    EXPECT_EQ(sysctl.read(gate, 4), 0x2Bu);
    EXPECT_EQ(sysctl.read(gate + SysCtl::kReadyOffset, 4), 0x2Bu) << std::hex << gate;
    EXPECT_TRUE(sysctl.clocked(gate, 5));
    EXPECT_FALSE(sysctl.clocked(gate, 2));
    // PRx is read-only.
    sysctl.write(gate + SysCtl::kReadyOffset, 0, 4);
    EXPECT_EQ(sysctl.read(gate + SysCtl::kReadyOffset, 4), 0x2Bu);
  }
  // Byte store into RCGCGPIO sets that byte only.
  sysctl.write(SysCtl::kRcgcGpio, 0x20, 1);
  // The loop left 0x2B here. The byte is replaced, not ORed in, which would have left 0x2B.
  EXPECT_EQ(sysctl.read(SysCtl::kRcgcGpio, 4), 0x20u);
}

}  // namespace
}  // namespace fgsim
