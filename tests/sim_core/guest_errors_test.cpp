// A register no model implements is told once per address, naming the block
// and the offset, and telling a reserved offset from a register of the data
// sheet's map that fgsim keeps without behaviour; every access still counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/debug_session.h"
#include "core/machine.h"

namespace fgsim {
namespace {

struct GuestAccess {
  const char* name;
  std::uint32_t address;
  const char* told;  // the line's part that names the block and what is there
};

class GuestErrors : public testing::TestWithParam<GuestAccess> {};

TEST_P(GuestErrors, FirstAccessIsToldOnceAndEveryOneCounts) {
  const GuestAccess& c = GetParam();
  Machine machine(std::string(TEST_IMAGE_DIR) + "/delay.elf");
  std::vector<std::string> told;
  machine.reportGuestErrors([&told](const std::string& line) { told.push_back(line); });
  DebugSession session(machine, {});
  const std::uint8_t word[4] = {1, 0, 0, 0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.writeMemory(c.address, word));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
  EXPECT_EQ(machine.unmodelledAccesses().at(c.address), 3u);
  EXPECT_EQ(machine.stats().unmodelled, 3u);

  // A reset keeps the reporting and starts the counts again.
  machine.reset();
  ASSERT_TRUE(session.writeMemory(c.address, word));
  EXPECT_EQ(told.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, GuestErrors,
    testing::Values(
        GuestAccess{"UartDmaControl", 0x4000C048,
                    "UART0+0x048 (0x4000c048), a register fgsim does not model"},
        GuestAccess{"UartReserved", 0x4000C0DC, "the reserved offset UART0+0x0dc (0x4000c0dc): no register"},
        GuestAccess{"TimerReserved", 0x40031014, "the reserved offset TIMER1+0x014"},
        GuestAccess{"GpioAdcControl", 0x40004530,
                    "GPIOA+0x530 (0x40004530), a register fgsim does not model"},
        GuestAccess{"AdcReserved", 0x4003802C, "the reserved offset ADC0+0x02c"},
        GuestAccess{"SsiDmaControl", 0x4000A024, "SSI2+0x024 (0x4000a024), a register fgsim does not model"}),
    [](const testing::TestParamInfo<GuestAccess>& info) { return std::string(info.param.name); });

TEST(GuestErrors, ModelledRegistersAreNotTold) {
  Machine machine(std::string(TEST_IMAGE_DIR) + "/delay.elf");
  std::vector<std::string> told;
  machine.reportGuestErrors([&told](const std::string& line) { told.push_back(line); });
  DebugSession session(machine, {});
  const std::uint8_t word[4] = {0x10, 0, 0, 0};
  ASSERT_TRUE(session.writeMemory(0x4000C02C, word));  // UART0 LCRH
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(machine.stats().unmodelled, 0u);
}

}  // namespace
}  // namespace fgsim
