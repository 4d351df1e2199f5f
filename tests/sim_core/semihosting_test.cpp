// Semihosting's exit calls end the run with the program's status, as under
// QEMU; the calls fgsim leaves out, and a BKPT that is none, are faults.
#include "core/semihosting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

std::string image(const std::string& name) { return std::string(TEST_IMAGE_DIR) + "/" + name + ".elf"; }

// One row per image. A row without an exit code expects a fault, and only then are the two report
// texts looked for, so exit rows leave them empty.
struct Ending {
  const char* image;
  std::optional<int> exitCode;  // nullopt: a fault
  const char* fault;            // in the report, for a fault
  const char* where;            // the PC's place in the report
};

// GoogleTest finds this by argument-dependent lookup and prints the image's name for a failing
// parameter instead of the struct's raw bytes.
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.image; }

class Semihosting : public testing::TestWithParam<Ending> {};

TEST_P(Semihosting, EndsTheRunWithItsStatusOrAFault) {
  const Ending& c = GetParam();
  for (const bool shortcuts : {true, false}) {
    Machine m(image(c.image), MachineOptions{shortcuts});
    // False covers both endings, an exit and a fault; the next two checks tell them apart.
    EXPECT_FALSE(m.runFor(fromMillis(5)));
    EXPECT_EQ(m.exitCode(), c.exitCode);
    EXPECT_EQ(m.faulted(), !c.exitCode.has_value());
    EXPECT_EQ(m.read32(m.symbolAddress("turns")), 1000u) << "after the delay loop";
    const Picos stoppedAt = m.now();
    EXPECT_LT(stoppedAt, fromMillis(1)) << "stops at the call";
    EXPECT_FALSE(m.runFor(fromMillis(1))) << "stays ended";
    EXPECT_EQ(m.now(), stoppedAt) << "time stops there";
    if (c.exitCode) {
      EXPECT_EQ(m.faultReport(), "");
    } else {
      EXPECT_NE(m.faultReport().find(c.fault), std::string::npos) << m.faultReport();
      EXPECT_NE(m.faultReport().find(c.where), std::string::npos) << "at the BKPT: " << m.faultReport();
    }
    m.reset();
    EXPECT_EQ(m.exitCode(), std::nullopt) << "a reset starts the program again";
    // 10 us is 160 cycles at 16 MHz, too few for the 1000 turns of the delay loop, so the
    // restarted program has not reached its call again.
    EXPECT_TRUE(m.runFor(fromMicros(10)));
  }
}

// Status 0x1234 is cut to its low 8 bits, 0x34. The BKPT follows a 2-byte nop in the image's
// semihosting(), hence +0x2.
INSTANTIATE_TEST_SUITE_P(
    Images, Semihosting,
    testing::Values(
        Ending{"semihosting_0", 0, "", ""}, Ending{"semihosting_1", 1, "", ""},
        Ending{"semihosting_2", 42, "", ""}, Ending{"semihosting_3", 0x34, "", ""},
        Ending{"semihosting_4", std::nullopt,
               "semihosting SYS_EXIT_EXTENDED with its block at 0x60000000, where there is no memory",
               "(semihosting+0x2)"},
        Ending{"semihosting_5", std::nullopt,
               "semihosting call 0x00000004 (fgsim takes only SYS_EXIT and SYS_EXIT_EXTENDED)",
               "(semihosting+0x2)"},
        Ending{"semihosting_6", std::nullopt, "firmware fault: breakpoint", "(ResetISR+0x20)"}),
    [](const auto& info) { return std::string(info.param.image); });

TEST(Semihosting, OnlyBkptAbIsACall) {
  // Stands for a parameter block that cannot be read; plain SYS_EXIT must decode without it.
  const auto noBlock = [](std::uint32_t, std::uint32_t(&)[2]) { return false; };
  // The low byte of a BKPT opcode is its immediate: 1 here, 0xAB below, with the same operation
  // and reason.
  EXPECT_EQ(semihosting::decode(0xBE01, semihosting::kSysExit, semihosting::kApplicationExit, noBlock).kind,
            semihosting::Call::Kind::notSemihosting);
  EXPECT_EQ(semihosting::decode(0xBEAB, semihosting::kSysExit, semihosting::kApplicationExit, noBlock).kind,
            semihosting::Call::Kind::exit);
}

}  // namespace
}  // namespace fgsim
