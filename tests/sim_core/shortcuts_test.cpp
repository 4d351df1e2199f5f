// The shortcuts on purpose-written loops, against Unicorn alone: the same
// counts and results where a shortcut must not take a loop.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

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
  EXPECT_GT(fast.stats().slices, reference.stats().slices) << "the CPU stopped for the interpreter";
}

// main's loop (images/passes.c) with IRQ 0 pulsed three times: repeated
// passes go to the next event, the interrupt arrives where it would, and
// loops whose counters change (in SRAM, in a register) run pass by pass.
// With quiet events, IRQ 1 (not enabled: no interrupt) is pulsed too, 97 and
// 503 us apart in turn: the CPU stops for each of them inside passes and
// skipped stretches.
struct PassesCase {
  const char* name;
  std::uint32_t seen;     // ticks main's loop noticed
  std::uint32_t counter;  // the SRAM counter
  bool quietEvents = false;
};

class RepeatedPasses : public testing::TestWithParam<PassesCase> {};

struct PassesRun {
  Stats stats;
  std::vector<Picos> accessTimes;
  Picos now;
  std::uint32_t finished, ticks, seen, counter;
};

PassesRun runPasses(const std::string& image, bool shortcuts, bool quietEvents) {
  Machine m(image, MachineOptions{.shortcuts = shortcuts});
  m.recordMmio(true);
  const auto pulse = [&m](unsigned line) {
    m.interruptLines().setLevel(line, true);
    m.interruptLines().setLevel(line, false);
  };
  // Not on a pass's boundary (a pass is 17 cycles at 16 MHz).
  for (const std::uint64_t us : {503, 1301, 2903}) m.scheduler().at(fromMicros(us), [=] { pulse(0); });
  // Gaps of 97 us and 503 us in turn: a pass that sleeps to the next event lasts as long as the gap before.
  for (std::uint64_t us = 97, n = 0; quietEvents && us < 4000; us += ++n % 2 ? 503 : 97)
    m.scheduler().at(fromMicros(us), [=] { pulse(1); });
  EXPECT_TRUE(m.runFor(fromMillis(4))) << m.faultReport();
  std::vector<Picos> times;
  for (const MmioAccess& access : m.mmioRecord()) times.push_back(access.time);
  return PassesRun{m.stats(),
                   times,
                   m.now(),
                   m.read32(m.symbolAddress("finished")),
                   m.read32(m.symbolAddress("ticks")),
                   m.read32(m.symbolAddress("seen")),
                   m.read32(m.symbolAddress("counter"))};
}

TEST_P(RepeatedPasses, SkipOnlyWholePassesThatRepeat) {
  const PassesCase& c = GetParam();
  const std::string image = std::string(TEST_IMAGE_DIR) + "/passes_" + c.name + ".elf";
  const PassesRun reference = runPasses(image, false, c.quietEvents);
  const PassesRun fast = runPasses(image, true, c.quietEvents);
  EXPECT_EQ(reference.ticks, 3u);
  EXPECT_EQ(reference.seen, c.seen);
  EXPECT_EQ(reference.counter, c.counter);
  EXPECT_EQ(reference.finished, 1u) << "the loop ended";
  EXPECT_EQ(fast.finished, reference.finished);
  EXPECT_EQ(fast.ticks, reference.ticks);
  EXPECT_EQ(fast.seen, reference.seen);
  EXPECT_EQ(fast.counter, reference.counter);
  EXPECT_EQ(fast.now, reference.now);
  EXPECT_EQ(fast.stats.cycles, reference.stats.cycles);
  EXPECT_EQ(fast.stats.instructions, reference.stats.instructions);
  EXPECT_EQ(fast.stats.stackPeak, reference.stats.stackPeak);
  EXPECT_EQ(fast.accessTimes, reference.accessTimes) << "the interrupts taken when they were";
}

INSTANTIATE_TEST_SUITE_P(Image, RepeatedPasses,
                         testing::Values(PassesCase{"0", 3, 0},     // repeat between the interrupts
                                         PassesCase{"1", 2, 1000},  // an SRAM counter ends the loop
                                         PassesCase{"2", 1, 0},     // a register counter ends it
                                         PassesCase{"3", 3, 0},     // a register read each pass
                                         PassesCase{"4", 3, 0},     // a WFI in each pass
                                         PassesCase{"0", 3, 0, true}, PassesCase{"1", 2, 1000, true},
                                         PassesCase{"2", 1, 0, true}, PassesCase{"4", 3, 0, true}),
                         [](const testing::TestParamInfo<PassesCase>& info) {
                           return std::string("case_") + info.param.name +
                                  (info.param.quietEvents ? "_quiet_events" : "");
                         });

}  // namespace
}  // namespace fgsim
