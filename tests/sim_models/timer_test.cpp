// Timer A: periodic and one-shot time-outs, the count, the interrupt and the ADC trigger.
#include "soc/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_harness.h"

namespace fgsim {
namespace {

// One clock in picoseconds: 1e12 / 40,000,000 = 25,000. It has to agree with the frequency the
// fixture's lambda returns, since the tests place their time-outs at multiples of it.
constexpr Picos kCycle = 25'000;  // 40 MHz

class TimerTest : public ::testing::Test {
 protected:
  TimerTest() : timer(scheduler, irqs, Timer::kTimer1AIrq, [] { return 40'000'000u; }) {
    timer.onAdcTrigger([this](Picos at) { triggers.push_back(at); });
  }
  // Time-outs come every load + 1 clocks. The timer is disabled first and TAEN is set only in the
  // last write, so counting starts with mode, load and trigger enable already in place.
  void periodic(std::uint32_t load, bool adcTrigger) {
    timer.write(Timer::kCtl, 0, 4);
    timer.write(Timer::kCfg, 0, 4);
    timer.write(Timer::kTamr, 0x2, 4);
    timer.write(Timer::kTailr, load, 4);
    timer.write(Timer::kCtl, adcTrigger ? Timer::kCtlTaote : 0, 4);
    timer.write(Timer::kCtl, (adcTrigger ? Timer::kCtlTaote : 0) | Timer::kCtlTaen, 4);
  }

  // The scheduler and irqs come before the timer because members are constructed in declaration
  // order and the timer's constructor is given both.
  Scheduler scheduler;
  test::RecordingIrqs irqs;
  Timer timer;
  std::vector<Picos> triggers;
};

TEST_F(TimerTest, ResetValues) {
  EXPECT_EQ(timer.read(Timer::kTailr, 4), 0xFFFFFFFFu);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 0xFFFFFFFFu);
  EXPECT_EQ(timer.read(Timer::kCtl, 4), 0u);
  scheduler.runUntil(fromMillis(10));
  EXPECT_EQ(timer.read(Timer::kRis, 4), 0u) << "disabled timer never times out";
}

TEST_F(TimerTest, TimerBModeIsKeptAndChangesNothingOfTimerA) {
  // This is a static shared by the whole process, so a value left by an earlier test would
  // otherwise fail the check below.
  RegisterStore::unmodelledAccess = Unmodelled::none;
  timer.write(Timer::kTbmr, 0x202, 4);
  EXPECT_EQ(timer.read(Timer::kTbmr, 4), 0x202u);
  EXPECT_EQ(RegisterStore::unmodelledAccess, Unmodelled::none) << "TBMR is one of the timer's registers";
  EXPECT_EQ(timer.read(Timer::kTamr, 4), 0u);
}

TEST_F(TimerTest, PeriodicTimeOutEveryLoadPlusOneClocksTriggersTheAdc) {
  periodic(39'999, true);  // 1 ms at 40 MHz
  // One picosecond before the first time-out: 40,000 clocks of 25,000 ps make exactly 1 ms.
  scheduler.runUntil(fromMillis(1) - 1);
  EXPECT_EQ(timer.read(Timer::kRis, 4) & Timer::kTatoris, 0u);
  EXPECT_TRUE(triggers.empty());
  scheduler.runUntil(fromMillis(5));
  ASSERT_EQ(triggers.size(), 5u);
  for (std::size_t i = 0; i < triggers.size(); ++i) EXPECT_EQ(triggers[i], fromMillis(i + 1));
  EXPECT_NE(timer.read(Timer::kRis, 4) & Timer::kTatoris, 0u);
  EXPECT_FALSE(irqs.level(Timer::kTimer1AIrq)) << "time-out interrupt masked";
}

TEST_F(TimerTest, CountDownAndReload) {
  periodic(999, false);
  scheduler.runUntil(kCycle * 10);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 989u);
  EXPECT_EQ(timer.read(Timer::kTar, 4), 989u);
  // Zero lasts a full clock: the count reaches it after 999 clocks and reloads at 1000, which is
  // why the period is load + 1.
  scheduler.runUntil(kCycle * 999);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 0u);
  scheduler.runUntil(kCycle * 1000);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 999u) << "reloaded at the time-out";
  EXPECT_TRUE(triggers.empty()) << "TAOTE clear: no ADC trigger";
}

TEST_F(TimerTest, UpCountingRunsFromZeroToTheLoadValue) {
  timer.write(Timer::kTamr, 0x12, 4);  // periodic, TACDIR
  timer.write(Timer::kTailr, 999, 4);
  timer.write(Timer::kCtl, Timer::kCtlTaote | Timer::kCtlTaen, 4);
  scheduler.runUntil(kCycle * 10);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 10u);
  // The count goes from 999 back to 0 here, the mirror image of the reload when counting down.
  scheduler.runUntil(kCycle * 1000);
  EXPECT_EQ(timer.read(Timer::kTav, 4), 0u);
  EXPECT_EQ(triggers.size(), 1u);
}

TEST_F(TimerTest, InterruptLevelFollowsRisAndMask) {
  periodic(99, false);
  timer.write(Timer::kImr, 0x1, 4);
  scheduler.runUntil(kCycle * 100 - 1);
  EXPECT_FALSE(irqs.level(Timer::kTimer1AIrq));
  scheduler.runUntil(kCycle * 100);
  EXPECT_TRUE(irqs.level(Timer::kTimer1AIrq));
  EXPECT_EQ(timer.read(Timer::kMis, 4), 0x1u);
  timer.write(Timer::kIcr, 0x1, 4);
  EXPECT_FALSE(irqs.level(Timer::kTimer1AIrq));
  EXPECT_EQ(timer.read(Timer::kRis, 4), 0u);
  // Clearing the flag leaves the count running, so the next time-out falls at 200 clocks, not 100
  // clocks after the clear.
  scheduler.runUntil(kCycle * 200);
  EXPECT_TRUE(irqs.level(Timer::kTimer1AIrq));
}

TEST_F(TimerTest, OneShotStopsAfterItsTimeOut) {
  timer.write(Timer::kTamr, 0x1, 4);
  timer.write(Timer::kTailr, 9, 4);
  timer.write(Timer::kCtl, Timer::kCtlTaote | Timer::kCtlTaen, 4);
  // Ten periods of 10 clocks: a periodic timer would have triggered ten times by now.
  scheduler.runUntil(kCycle * 100);
  EXPECT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0], kCycle * 10);
  EXPECT_EQ(timer.read(Timer::kCtl, 4) & Timer::kCtlTaen, 0u);
}

TEST_F(TimerTest, NewLoadValueTakesEffectAtOnceOrAtTimeOutWithTaild) {
  periodic(999, true);
  scheduler.runUntil(kCycle * 500);
  // Without TAILD the write restarts the count from 99 at clock 500, giving time-outs at 600 and
  // 700 instead of the one due at 1000.
  timer.write(Timer::kTailr, 99, 4);
  scheduler.runUntil(kCycle * 700);
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0], kCycle * 600);
  EXPECT_EQ(triggers[1], kCycle * 700);

  triggers.clear();
  timer.write(Timer::kTamr, 0x102, 4);  // TAILD
  // The period begun at 700 still runs its 100 clocks to 800; only then do the 50-clock periods
  // start, ending at 850 and 900.
  timer.write(Timer::kTailr, 49, 4);    // loads at the time-out due at 800
  scheduler.runUntil(kCycle * 900);
  ASSERT_EQ(triggers.size(), 3u);
  EXPECT_EQ(triggers[0], kCycle * 800);
  EXPECT_EQ(triggers[1], kCycle * 850);
  EXPECT_EQ(triggers[2], kCycle * 900);
}

}  // namespace
}  // namespace fgsim
