// The cycle clock: SysCtlDelay's 3 cycles per count (fast-forwarded or not),
// interrupts on time during a delay, level lines re-pending while asserted,
// a loop of plain blocks counted turn by turn and stopped where a run ends.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"

namespace fgsim {
namespace {

const std::string kDelayImage = std::string(TEST_IMAGE_DIR) + "/delay.elf";
constexpr Picos kCycle16MHz = 62'500;

TEST(Timing, SysCtlDelayCostsThreeCyclesPerCount) {
  Machine m(kDelayImage);
  ASSERT_TRUE(m.runUntilFunction("mark1", fromMillis(1)));
  const std::uint64_t c1 = m.stats().cycles;
  const Picos t1 = m.now();
  ASSERT_TRUE(m.runUntilFunction("mark2", fromMillis(1)));
  const std::uint64_t c2 = m.stats().cycles;
  const Picos t2 = m.now();
  ASSERT_TRUE(m.runUntilFunction("mark3", fromMillis(100)));
  const std::uint64_t c3 = m.stats().cycles;
  // Same call overhead around both delays (see the image): the difference is the loop alone.
  EXPECT_EQ((c3 - c2) - (c2 - c1), 3u * (64000 - 1000));
  EXPECT_EQ(m.now() - t2 - (t2 - t1), 3u * (64000 - 1000) * kCycle16MHz) << "at the 16 MHz reset clock";
}

TEST(Timing, InterruptDuringADelayIsTakenWhenItsLineRisesAndRepeatsWhileHeld) {
  Machine m(kDelayImage);
  ASSERT_TRUE(m.runUntilFunction("mark2", fromMillis(1)));
  const Picos rise = m.now() + fromMicros(5000);  // inside the 12 ms delay
  const Picos fall = rise + fromMicros(100);
  m.scheduler().at(rise, [&] { m.interruptLines().setLevel(0, true); });
  m.scheduler().at(fall, [&] { m.interruptLines().setLevel(0, false); });
  ASSERT_TRUE(m.runUntilFunction("irqLine", fromMillis(10)));
  EXPECT_GE(m.now(), rise);
  EXPECT_LE(m.now() - rise, 20 * kCycle16MHz) << "a turn of the loop plus entry";
  ASSERT_TRUE(m.runUntil(fall + fromMicros(50)));
  const std::uint32_t hitsAfterFall = m.read32(m.symbolAddress("hits"));
  EXPECT_GT(hitsAfterFall, 10u) << "re-entered while the line stayed asserted";
  ASSERT_TRUE(m.runUntilFunction("mark3", fromMillis(100)));
  EXPECT_EQ(m.read32(m.symbolAddress("hits")), hitsAfterFall) << "no entry after the line fell";
  EXPECT_EQ(m.stats().irqEntries.at("irqLine"), hitsAfterFall);
}

TEST(Timing, EventsFireInOrderAtTheirTimesWhileTheCpuRuns) {
  Machine m(kDelayImage);
  std::vector<Picos> seen;
  for (Picos t : {fromMicros(700), fromMicros(300), fromMicros(300) + 1, fromMicros(2000)})
    m.scheduler().at(t, [&m, &seen] { seen.push_back(m.scheduler().now()); });
  ASSERT_TRUE(m.runFor(fromMillis(3)));
  const std::vector<Picos> expected = {fromMicros(300), fromMicros(300) + 1, fromMicros(700),
                                       fromMicros(2000)};
  EXPECT_EQ(seen, expected);
  EXPECT_GE(m.now(), fromMillis(3));
  EXPECT_LT(m.now() - fromMillis(3), 10 * kCycle16MHz)
      << "a run ends at the first block boundary after its end";
}

// The bench's loop image (one block a turn, touching no peripheral: the block
// hook's common path), shortened: 8 cycles and 7 instructions a turn.
std::string loopImage(unsigned turns) {
  return std::string(TEST_IMAGE_DIR) + "/loop_" + std::to_string(turns) + ".elf";
}

TEST(Timing, PlainLoopCountsEveryTurn) {
  Machine shorter(loopImage(1000));
  Machine longer(loopImage(3000));
  EXPECT_FALSE(shorter.runFor(fromMillis(100)));
  EXPECT_FALSE(longer.runFor(fromMillis(100)));
  // Both end at the loop's semihosting exit.
  ASSERT_EQ(shorter.exitCode(), 0) << shorter.faultReport();
  ASSERT_EQ(longer.exitCode(), 0) << longer.faultReport();
  // add.w, add, eor.w, and.w, str.w, subs, bne: one cycle each, the taken branch one more.
  EXPECT_EQ(longer.stats().instructions - shorter.stats().instructions, 7u * 2000);
  EXPECT_EQ(longer.stats().cycles - shorter.stats().cycles, 8u * 2000);
}

TEST(Timing, RunCutAnywhereStopsAtTheFirstBlockStartAfterEachCutAndCountsTheSame) {
  Machine whole(loopImage(3000));
  EXPECT_FALSE(whole.runFor(fromMillis(100)));
  Machine cut(loopImage(3000));
  constexpr Picos kStep = 777'777;  // no multiple of the cycle: every place within a turn
  Picos until = 0;
  while (cut.runUntil(until += kStep)) {
    ASSERT_GE(cut.now(), until);
    ASSERT_LT(cut.now() - until, 9 * kCycle16MHz) << "a turn and its branch at most past the cut";
  }
  EXPECT_EQ(cut.stats().cycles, whole.stats().cycles);
  EXPECT_EQ(cut.stats().instructions, whole.stats().instructions);
  EXPECT_EQ(cut.faultReport(), whole.faultReport()) << "both end at the breakpoint, at the same cycle";
}

}  // namespace
}  // namespace fgsim

namespace fgsim {
namespace {

TEST(Timing, WfiSleepsUntilTheInterruptWithoutRunningInstructions) {
  Machine m(std::string(TEST_IMAGE_DIR) + "/sleep.elf");
  const Picos rise = fromMillis(2);
  m.scheduler().at(rise, [&] { m.interruptLines().setLevel(0, true); });
  m.scheduler().at(rise + fromMicros(1), [&] { m.interruptLines().setLevel(0, false); });
  ASSERT_TRUE(m.runUntilFunction("awake", fromMillis(5))) << m.faultReport();
  EXPECT_GE(m.now(), rise);
  EXPECT_LT(m.now(), rise + fromMicros(5));
  EXPECT_GE(m.read32(m.symbolAddress("wakeups")), 1u);
  EXPECT_LT(m.stats().instructions, 200u) << "asleep, not spinning";
  EXPECT_GE(m.stats().cycles, 2 * 16'000u) << "the clock ran on while asleep";
}

}  // namespace
}  // namespace fgsim
