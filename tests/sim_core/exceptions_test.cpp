// Exception entry and return, NVIC priorities, PRIMASK and fault reports on
// purpose-written images.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "core/unicorn_cpu.h"

namespace fgsim {
namespace {

// Each test loads a purpose-built ELF image into a Machine, runs it for at most 1 ms of simulated
// time a call, and checks what the run left behind. The scenario tests need the image to reach its
// function done, then read results from guest memory through the image's symbols, with the fault
// report as the message if it never gets there. The Faults tests expect the run to fail instead
// and search the report text.
std::string image(const std::string& name) { return std::string(TEST_IMAGE_DIR) + "/" + name + ".elf"; }

TEST(Exceptions, PreemptionFollowsPriorityAndEqualPrioritiesWaitLowestNumberFirst) {
  Machine m(image("nesting"));
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  const std::uint32_t count = m.read32(m.symbolAddress("count"));
  // The guest's own count sizes the string, so a missing or extra handler entry shows up as a
  // different order.
  std::string order(count, '\0');
  m.readBytes(m.symbolAddress("order"), order.data(), count);
  // A: low handler; B: higher one preempts it; C waits for A to end (tail-chained);
  // then with PRIMASK set both IRQ 3 and 2 pend, and IRQ 2 goes first after CPSIE.
  EXPECT_EQ(order, "ABaCCD");
  // At 4 letters, ABaC is logged and neither interrupt pended under PRIMASK has run; at 6, both
  // have.
  EXPECT_EQ(m.read32(m.symbolAddress("countMasked")), 4u);
  EXPECT_EQ(m.read32(m.symbolAddress("countUnmasked")), 6u);
  EXPECT_EQ(m.read32(m.symbolAddress("lrLow")), 0xFFFFFFF9u);   // preempted thread
  EXPECT_EQ(m.read32(m.symbolAddress("lrHigh")), 0xFFFFFFF1u);  // preempted handler
  // This is IRQ 3's priority byte. Only its top three bits exist, so 0x80 is level 4.
  EXPECT_EQ(m.read8(0xE000E403), 0x80);                         // 3 priority bits
  const Stats s = m.stats();
  EXPECT_EQ(s.irqEntries.at("irqLow"), 1u);
  EXPECT_EQ(s.irqEntries.at("irqHigh"), 1u);
  EXPECT_EQ(s.irqEntries.at("irqEqual"), 2u);
  EXPECT_EQ(s.irqEntries.at("irqEqual3"), 1u);
  EXPECT_EQ(m.read32(0xE000E300), 0u) << "nothing left active";
}

TEST(Exceptions, FramePadsToEightBytesAndReturnRestoresEverything) {
  Machine m(image("frames"));
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  const std::uint32_t before = m.read32(m.symbolAddress("spBefore"));
  // The scenario needs a misaligned SP, or no pad would be pushed. For example, 0x104 - 32 = 0xE4
  // is still off by 4, so the frame starts at 0xE0, 36 below.
  ASSERT_EQ(before % 8, 4u);
  EXPECT_EQ(m.read32(m.symbolAddress("handlerSp")), before - 36) << "8 words plus the pad";
  // Exception return reads bit 9 to know it must drop the extra 4 bytes; without it spAfter would
  // end 4 short of spBefore.
  const std::uint32_t xpsr = m.read32(m.symbolAddress("stackedXpsr"));
  EXPECT_TRUE(xpsr & (1u << 9)) << "pad flag";
  EXPECT_TRUE(xpsr & (1u << 24)) << "Thumb bit";
  EXPECT_EQ(m.read32(m.symbolAddress("stackedPc")), m.symbolAddress("afterIsb"));
  EXPECT_EQ(m.read32(m.symbolAddress("spAfter")), before);
  const std::uint32_t regs = m.symbolAddress("afterRegs");
  const std::uint32_t expected[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(m.read32(regs + 4 * i), expected[i]) << "register " << i;
  EXPECT_GE(m.stats().stackPeak, 36u + 20u) << "frame and the scenario's pushes count";
}

TEST(Exceptions, HandlerTakenInsideAnItBlockRunsOutsideIt) {
  Machine m(image("it_block"));
  ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
  ASSERT_EQ(m.stats().irqEntries.at("irqIt"), 1u);
  // The xPSR splits the IT state: its low two bits sit in 26:25 and its upper six in 15:10. Any of
  // them set means the block was unfinished.
  const std::uint32_t itState = (0x3u << 25) | (0x3Fu << 10);
  EXPECT_NE(m.read32(m.symbolAddress("stackedXpsr")) & itState, 0u)
      << "taken between the block's two slots (the stacked xPSR holds the block's state)";
  EXPECT_EQ(m.read32(m.symbolAddress("firstRan")), 1u) << "the handler's first instruction ran";
  EXPECT_EQ(m.read32(m.symbolAddress("elseRan")), 0u) << "the else slot stayed skipped after the return";
}

struct FaultCase {
  const char* image;
  const char* what;      // in the report's first line
  const char* function;  // where the PC was
  const char* at;        // the refused instruction's symbol ("" : not checked)
  const char* status;    // the chip's fault, as its status registers give it ("" : none)
};

class Faults : public testing::TestWithParam<FaultCase> {};

// The second run must fail without moving time or counting another fault, hence one fault at the
// end.
TEST_P(Faults, StopTheRunAndNameWhatAndWhere) {
  Machine m(image(GetParam().image));
  EXPECT_FALSE(m.runFor(fromMillis(1)));
  EXPECT_TRUE(m.faulted());
  const Picos stoppedAt = m.now();
  EXPECT_FALSE(m.runFor(fromMillis(1))) << "stays faulted";
  EXPECT_EQ(m.now(), stoppedAt) << "time stops at the fault";
  const std::string report = m.faultReport();
  EXPECT_NE(report.find(GetParam().what), std::string::npos) << report;
  EXPECT_NE(report.find(GetParam().function), std::string::npos) << report;
  EXPECT_NE(report.find(GetParam().status), std::string::npos) << report;
  if (GetParam().at[0] != '\0') {
    // The instruction itself, not the start of the block it is in.
    EXPECT_NE(report.find("pc      " + hex(m.symbolAddress(GetParam().at)) + " ("), std::string::npos)
        << report;
  }
  EXPECT_EQ(m.stats().faults, 1u);
}

// 0x8200 is bit 15 (BFARVALID) plus bit 9 (PRECISERR). The write case below sets only bit 10 and,
// being imprecise, reports no BFAR.
constexpr const char* kEscalatedRead =
    "BusFault escalated to HardFault (BUSFAULTENA clear): CFSR 0x00008200 (PRECISERR BFARVALID), HFSR "
    "0x40000000 (FORCED), BFAR 0x60000000";
constexpr const char* kEscalatedWrite =
    "BusFault escalated to HardFault (BUSFAULTENA clear): CFSR 0x00000400 (IMPRECISERR), HFSR 0x40000000 "
    "(FORCED)";

// Expected values follow from the images: exception 23 is 16 + IRQ 7, and the refused store puts
// r2 = 8 + 1 = 9 at 0x5FFFFFFC + 9 = 0x60000005. The image name also becomes the test name, so it
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Images, Faults,
    testing::Values(
        FaultCase{"fault_flash", "write to flash at 0x00000100", "writeFlash+0x4", "", kEscalatedWrite},
        FaultCase{"fault_undefined", "undefined instruction", "undefinedInstruction", "",
                  "UsageFault escalated to HardFault (USGFAULTENA clear): CFSR 0x00010000 (UNDEFINSTR)"},
        FaultCase{"fault_unhandled", "entered IntDefaultHandler", "exception 23", "", ""},
        FaultCase{"fault_unmapped", "read from unmapped 0x60000000", "readUnmapped+0x4", "", kEscalatedRead},
        FaultCase{"fault_block_load", "read from unmapped 0x60000000", "laterLoadInBlock", "refusedLoad",
                  kEscalatedRead},
        FaultCase{"fault_block_store", "write of 0x00000009 to unmapped 0x60000005", "laterStoreInBlock",
                  "refusedStore", kEscalatedWrite},
        FaultCase{"fault_fetch", "instruction fetch from 0x60000000", "0x60000000", "",
                  "CFSR 0x00000100 (IBUSERR)"}),
    [](const auto& info) { return std::string(info.param.image); });

// The image enables IRQ 7 and then pends it, so both writes carry 1 << 7 = 0x80, first to ISER0
// and then to ISPR0.
TEST(Faults, ReportListsTheLastPeripheralAccesses) {
  Machine m(image("fault_unhandled"));
  EXPECT_FALSE(m.runFor(fromMillis(1)));
  const std::string report = m.faultReport();
  EXPECT_NE(report.find("write 0xe000e100 0x00000080"), std::string::npos) << report;
  EXPECT_NE(report.find("write 0xe000e200 0x00000080"), std::string::npos) << report;
}

}  // namespace
}  // namespace fgsim
