// Guest memory as the CPU sees it across the emulator's write fast path.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

// With the shortcuts on, SRAM stores take fgsim's TLB fill where this Unicorn
// has it (core/ram_writes.h); off, libunicorn's own path.
class Memory : public testing::TestWithParam<bool> {};

TEST_P(Memory, CodeRewrittenInSramRunsAsLastStored) {
  Machine m(std::string(TEST_IMAGE_DIR) + "/ram_code.elf", MachineOptions{.shortcuts = GetParam()});
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  const std::uint32_t results = m.symbolAddress("page") + 8;
  for (std::uint32_t call = 0; call < 4; ++call)
    EXPECT_EQ(m.read32(results + 4 * call), 10u + call) << "call " << call;
}

INSTANTIATE_TEST_SUITE_P(RamWritePaths, Memory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Shortcuts" : "UnicornAlone";
                         });

// Every CPU access to a register that no model implements is counted at its
// address, narrow ones too; implemented registers and debugger peeks are not.
TEST(UnmodelledRegisters, CountedByAddress) {
  Machine m(std::string(TEST_IMAGE_DIR) + "/unmodelled.elf");
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  EXPECT_EQ(m.read32(0x40004530), 0x1u) << "kept and read back, the byte merged";
  const std::map<std::uint32_t, std::uint64_t> want = {{0x40004530, 3}};
  EXPECT_EQ(m.unmodelledAccesses(), want);
  EXPECT_EQ(m.stats().unmodelled, 3u);
}

}  // namespace
}  // namespace fgsim
