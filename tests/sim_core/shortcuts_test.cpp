// The shortcuts on purpose-written loops, against Unicorn alone: the same
// counts and results where a shortcut must not take a loop.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

// Skipped turns must still be charged as if they had run: both machines have to reach done with
// the same instruction and cycle counts, and with all 100 inner turns counted in guest memory.
TEST(InterpretedPolls, SkipOnlyTurnsThatRepeat) {
  const std::string image = std::string(TEST_IMAGE_DIR) + "/polls.elf";
  Machine reference(image, MachineOptions{.shortcuts = false});
  Machine fast(image);
  ASSERT_TRUE(reference.runUntilFunction("done", fromMillis(10))) << reference.faultReport();
  ASSERT_TRUE(fast.runUntilFunction("done", fromMillis(10))) << fast.faultReport();
  EXPECT_EQ(reference.read32(reference.symbolAddress("innerTurns")), 100u);
  EXPECT_EQ(fast.read32(fast.symbolAddress("innerTurns")), 100u);
  EXPECT_EQ(fast.stats().instructions, reference.stats().instructions);
  EXPECT_EQ(fast.stats().cycles, reference.stats().cycles);
}

// Both runs must end in the fault, so runFor returns false. The reference report is checked first,
// so that the comparison is not between two empty or unrelated texts.
TEST(InterpretedPolls, SkippedReadsStayInTheFaultReport) {
  const std::string image = std::string(TEST_IMAGE_DIR) + "/busy_wait.elf";
  Machine reference(image, MachineOptions{.shortcuts = false});
  Machine fast(image);
  EXPECT_FALSE(reference.runFor(fromMillis(10)));
  EXPECT_FALSE(fast.runFor(fromMillis(10)));
  const std::string report = reference.faultReport();
  ASSERT_NE(report.find("write to flash"), std::string::npos) << report;
  EXPECT_NE(report.find("read  0x4000a00c"), std::string::npos) << report;
  EXPECT_EQ(fast.faultReport(), report);
  // Without this the equal reports would prove little, as they would also match if the shortcut
  // had not taken part.
  EXPECT_GT(fast.stats().slices, reference.stats().slices) << "the CPU stopped for the interpreter";
}

}  // namespace
}  // namespace fgsim
