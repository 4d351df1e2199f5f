// ADC0 sequencer 3: triggers, conversion time with averaging, the 1-deep
// FIFO with overflow and underflow, and the interrupt.
#include "soc/adc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model_harness.h"

namespace fgsim {
namespace {

// Drives the ADC without a board: its input callback logs the channel asked for and returns
// whatever volts holds at that moment, so a test sets the voltage before it triggers. Time moves
// only when a test runs the scheduler.
class AdcTest : public ::testing::Test {
 protected:
  AdcTest()
      : adc(scheduler, irqs, Adc::kAdc0Ss3Irq, [this](unsigned channel) {
          channels.push_back(channel);
          return volts;
        }) {}
  // Timer-triggered SS3, one step that ends the sequence and interrupts.
  void configure(unsigned averaging, unsigned channel) {
    // The sequencer is disabled while its source, channel and control are set, and enabled once
    // they are complete.
    adc.write(Adc::kActss, 0, 4);
    adc.write(Adc::kSac, averaging, 4);
    adc.write(Adc::kEmux, 0x5000, 4);
    adc.write(Adc::kSsmux3, channel, 4);
    // 0x4 is IE0, which raises the raw flag, and 0x2 ends the sequence after this step.
    adc.write(Adc::kSsctl3, 0x6, 4);
    adc.write(Adc::kActss, Adc::kSs3, 4);
    adc.write(Adc::kIm, Adc::kSs3, 4);
  }

  double volts = 0;
  std::vector<unsigned> channels;
  // The scheduler and irqs are declared before adc because its constructor takes them, and members
  // are built in declaration order.
  Scheduler scheduler;
  test::RecordingIrqs irqs;
  Adc adc;
};

// Voltages beyond either end clamp to 0 or 4095. NaN needs its own handling, since it compares
// false with both limits and has no defined integer conversion.
TEST(AdcCode, TwelveBitsAcrossTheReference) {
  EXPECT_EQ(adcCode(0.0), 0);
  EXPECT_EQ(adcCode(3.3), 4095);
  EXPECT_EQ(adcCode(3.3 / 4), 1024);
  EXPECT_EQ(adcCode(3.3 * 1000 / 4095), 1000);
  EXPECT_EQ(adcCode(5.0), 4095);
  EXPECT_EQ(adcCode(-0.2), 0);
  EXPECT_EQ(adcCode(std::nan("")), 0);
}

TEST_F(AdcTest, ResetValues) {
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), 0x100u);
  EXPECT_EQ(adc.read(Adc::kSspri, 4), 0x3210u);
  EXPECT_EQ(adc.read(Adc::kPc, 4), 0x7u);
  EXPECT_EQ(adc.read(Adc::kActss, 4), 0u);
}

TEST_F(AdcTest, SixteenTimesAveragingTakesSixteenMicroseconds) {
  configure(4, 7);
  volts = 1.0;
  // The trigger carries its own time, 1 ms, while the scheduler still stands at 0. The result is
  // due 2^4 = 16 samples of 1 us after that time.
  adc.timerTrigger(fromMillis(1));
  EXPECT_NE(adc.read(Adc::kActss, 4) & Adc::kActssBusy, 0u);
  // One picosecond before the end, to pin the completion time exactly.
  scheduler.runUntil(fromMillis(1) + fromMicros(16) - 1);
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatEmpty);
  EXPECT_FALSE(irqs.level(Adc::kAdc0Ss3Irq));
  scheduler.runUntil(fromMillis(1) + fromMicros(16));
  EXPECT_EQ(adc.read(Adc::kActss, 4) & Adc::kActssBusy, 0u);
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatFull);
  EXPECT_EQ(adc.read(Adc::kRis, 4), Adc::kSs3);
  EXPECT_EQ(adc.read(Adc::kIsc, 4), Adc::kSs3);
  EXPECT_TRUE(irqs.level(Adc::kAdc0Ss3Irq));
  EXPECT_EQ(adc.read(Adc::kSsfifo3, 4), adcCode(1.0));
  EXPECT_EQ(channels, std::vector<unsigned>{7});
  adc.write(Adc::kIsc, Adc::kSs3, 4);
  EXPECT_FALSE(irqs.level(Adc::kAdc0Ss3Irq));
  EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
}

// The time is 2^SAC samples, each lasting 1, 2, 4 or 8 us for PC 7, 5, 3 or 1. SAC 4 with PC 3
// gives 16 * 4 = 64 us.
TEST_F(AdcTest, ConversionTimeFollowsAveragingAndSampleRate) {
  struct Case {
    unsigned sac;
    unsigned pc;
    Picos time;
  };
  const Case cases[] = {
      {0, 7, fromMicros(1)}, {2, 7, fromMicros(4)},  {6, 7, fromMicros(64)},
      {0, 1, fromMicros(8)}, {4, 3, fromMicros(64)}, {1, 5, fromMicros(4)},
  };
  for (const Case& c : cases) {
    adc.write(Adc::kSac, c.sac, 4);
    adc.write(Adc::kPc, c.pc, 4);
    EXPECT_EQ(adc.conversionTime(), c.time) << "SAC " << c.sac << " PC " << c.pc;
  }
}

TEST_F(AdcTest, TimerTriggerNeedsTheTimerSourceAndAnEnabledSequencer) {
  configure(0, 6);
  adc.write(Adc::kEmux, 0x0000, 4);  // processor trigger
  adc.timerTrigger(0);
  scheduler.runUntil(fromMicros(10));
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatEmpty);
  adc.write(Adc::kPssi, Adc::kSs3, 4);
  scheduler.runUntil(fromMicros(20));
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatFull) << "processor trigger";
  // Empties the FIFO, or the last check would see this result instead of proving that the disabled
  // sequencer made none.
  adc.read(Adc::kSsfifo3, 4);

  adc.write(Adc::kEmux, 0x5000, 4);
  adc.write(Adc::kActss, 0, 4);
  adc.timerTrigger(scheduler.now());
  scheduler.runUntil(fromMicros(30));
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatEmpty) << "sequencer disabled";
}

TEST_F(AdcTest, FullFifoOverflowsAndEmptyReadUnderflows) {
  configure(0, 7);
  volts = 3.3;
  adc.timerTrigger(0);
  scheduler.runUntil(fromMicros(5));
  // A different voltage shows which result survives: the first reads 4095, while this one would
  // read about 620.
  volts = 0.5;
  adc.timerTrigger(scheduler.now());
  scheduler.runUntil(fromMicros(10));
  EXPECT_EQ(adc.read(Adc::kOstat, 4), Adc::kSs3);
  EXPECT_EQ(adc.read(Adc::kSsfifo3, 4), 4095u) << "the first result stays, the new one is dropped";
  EXPECT_EQ(adc.read(Adc::kUstat, 4), 0u);
  // The read above took the only entry, so this one finds the FIFO empty and sets the underflow
  // flag.
  adc.read(Adc::kSsfifo3, 4);
  EXPECT_EQ(adc.read(Adc::kUstat, 4), Adc::kSs3);
  // Writing a 1 clears the flag.
  adc.write(Adc::kOstat, Adc::kSs3, 4);
  adc.write(Adc::kUstat, Adc::kSs3, 4);
  EXPECT_EQ(adc.read(Adc::kOstat, 4), 0u);
  EXPECT_EQ(adc.read(Adc::kUstat, 4), 0u);
}

TEST_F(AdcTest, InputIsSampledAtTheTriggerAndMaskedInterruptStaysLow) {
  configure(4, 7);
  adc.write(Adc::kIm, 0, 4);
  volts = 2.0;
  adc.timerTrigger(0);
  volts = 0.1;  // changes during the conversion
  scheduler.runUntil(fromMicros(20));
  // peek comes first because a read would pop the entry and the FIFO would no longer be full.
  EXPECT_EQ(adc.peek(Adc::kSsfifo3), adcCode(2.0));
  EXPECT_EQ(adc.peek(Adc::kSsfstat3), Adc::kFstatFull) << "peek pops nothing";
  EXPECT_EQ(adc.read(Adc::kRis, 4), Adc::kSs3);
  // The raw flag is set, but the masked status and the interrupt line stay low while IM is 0.
  EXPECT_EQ(adc.read(Adc::kIsc, 4), 0u);
  EXPECT_FALSE(irqs.level(Adc::kAdc0Ss3Irq));
  // Without IE0 a conversion raises no flag.
  adc.read(Adc::kSsfifo3, 4);
  // Clears the flag left by the first conversion; otherwise the RIS check below could not tell
  // whether the second one raised it.
  adc.write(Adc::kIsc, Adc::kSs3, 4);
  // Keeps the end bit and drops IE0, so the conversion still fills the FIFO.
  adc.write(Adc::kSsctl3, 0x2, 4);
  adc.timerTrigger(scheduler.now());
  scheduler.runUntil(fromMicros(40));
  EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
  EXPECT_EQ(adc.read(Adc::kSsfstat3, 4), Adc::kFstatFull);
}

}  // namespace
}  // namespace fgsim
