// Guest memory as the CPU sees it across the emulator's write fast path.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

TEST(Memory, CodeRewrittenInSramRunsAsLastStored) {
  Machine m(std::string(TEST_IMAGE_DIR) + "/ram_code.elf");
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  const std::uint32_t results = m.symbolAddress("page") + 8;
  for (std::uint32_t call = 0; call < 4; ++call)
    EXPECT_EQ(m.read32(results + 4 * call), 10u + call) << "call " << call;
}

}  // namespace
}  // namespace fgsim
