// SSI master: bit rate from the prescalers, FIFOs, BSY and receive overrun.
#include "soc/ssi.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_harness.h"

namespace fgsim {
namespace {

using test::fromNanos;

struct Frame {
  std::uint16_t value;
  unsigned bits;
  Picos end;
};

class SsiTest : public ::testing::Test {
 protected:
  SsiTest() : ssi(scheduler, [this] { return clockHz; }) {
    ssi.onFrame([this](std::uint16_t v, unsigned bits, Picos end) { frames.push_back({v, bits, end}); });
  }
  // Master, Freescale SPI, 8-bit frames at 40 MHz / (CPSDVSR 2 x (1 + SCR 1)) = 10 MHz.
  void configure10MHz() {
    ssi.write(Ssi::kCr1, 0, 4);
    ssi.write(Ssi::kCr0, 0x0107, 4);
    ssi.write(Ssi::kCpsr, 2, 4);
    ssi.write(Ssi::kCr1, 0x2, 4);
  }
  std::uint32_t sr() { return ssi.read(Ssi::kSr, 4); }
  // Runs to `t` and lets the shifter finish what has ended by then.
  void runTo(Picos t) {
    scheduler.runUntil(t);
    ssi.catchUp();
  }

  std::uint32_t clockHz = 40'000'000;
  Scheduler scheduler;
  Ssi ssi;
  std::vector<Frame> frames;
};

TEST_F(SsiTest, ResetStatusIsEmptyAndIdle) {
  EXPECT_EQ(sr(), Ssi::kSrTfe | Ssi::kSrTnf);
  EXPECT_EQ(ssi.bitPeriod(), 0u) << "CPSDVSR 0 gives no clock";
}

TEST_F(SsiTest, BitRateIsSysClkOverPrescaleTimesScrPlusOne) {
  configure10MHz();
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(100));
  ssi.write(Ssi::kCr0, 0x0407, 4);  // SCR 4
  ssi.write(Ssi::kCpsr, 4, 4);
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(500)) << "40 MHz / 20 = 2 MHz";
  ssi.write(Ssi::kCc, 5, 4);  // PIOSC
  EXPECT_EQ(ssi.bitPeriod(), 1'250'000u) << "16 MHz / 20 = 800 kHz";
}

TEST_F(SsiTest, FramesStartedAfterAClockChangeShiftAtTheNewRate) {
  configure10MHz();
  for (std::uint16_t v : {0x01, 0x02, 0x03}) ssi.write(Ssi::kDr, v, 4);
  // The change comes at 1000 ns with nothing having looked at SSI since the
  // writes: the second frame has been shifting since 800 ns at 10 MHz.
  scheduler.runUntil(fromNanos(1000));
  clockHz = 80'000'000;
  ssi.systemClockChanged();
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(50)) << "80 MHz / 4 = 20 MHz";
  runTo(fromMicros(10));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].end, fromNanos(800));
  EXPECT_EQ(frames[1].end, fromNanos(1600)) << "started before the change";
  EXPECT_EQ(frames[2].end, fromNanos(1600 + 400)) << "8 bits at 20 MHz";
  // Without the system clock no bit rate is defined; PIOSC (CC = 5) still runs.
  clockHz = 0;
  ssi.systemClockChanged();
  EXPECT_EQ(ssi.bitPeriod(), 0u);
  ssi.write(Ssi::kCc, 5, 4);
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(250)) << "16 MHz / 4";
}

TEST_F(SsiTest, BusyWhileShiftingAtTenMegahertz) {
  configure10MHz();
  ssi.write(Ssi::kDr, 0xA5, 4);
  ssi.write(Ssi::kDr, 0x5A, 4);
  ssi.write(Ssi::kDr, 0x3C, 4);
  // The first frame moved into the shifter at once, two wait in the FIFO.
  EXPECT_EQ(sr() & (Ssi::kSrTfe | Ssi::kSrBsy), Ssi::kSrBsy);
  // Each 8-bit frame takes 800 ns; status is exact at any instant, events fired or not.
  scheduler.advanceTo(fromNanos(1599));
  EXPECT_EQ(sr() & (Ssi::kSrTfe | Ssi::kSrBsy), Ssi::kSrBsy);
  scheduler.advanceTo(fromNanos(1600));
  EXPECT_EQ(sr() & (Ssi::kSrTfe | Ssi::kSrBsy), Ssi::kSrTfe | Ssi::kSrBsy) << "last frame shifting";
  scheduler.advanceTo(fromNanos(2399));
  EXPECT_NE(sr() & Ssi::kSrBsy, 0u);
  scheduler.advanceTo(fromNanos(2400));
  EXPECT_EQ(sr() & Ssi::kSrBsy, 0u);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].value, 0xA5);
  EXPECT_EQ(frames[0].end, fromNanos(800));
  EXPECT_EQ(frames[1].end, fromNanos(1600));
  EXPECT_EQ(frames[2].value, 0x3C);
  EXPECT_EQ(frames[2].end, fromNanos(2400));
  EXPECT_EQ(frames[2].bits, 8u);
}

// A polling loop may skip reads of SR up to steadyUntil: the status must not
// change before that time, and must be able to change at it.
TEST_F(SsiTest, StatusIsSteadyUntilTheShiftingFrameEnds) {
  configure10MHz();
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), kNever) << "idle: only a write starts a frame";
  ssi.write(Ssi::kDr, 0xA5, 4);
  ssi.write(Ssi::kDr, 0x5A, 4);
  const std::uint32_t queued = sr();
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), fromNanos(800));
  scheduler.advanceTo(fromNanos(799));
  EXPECT_EQ(sr(), queued);
  scheduler.advanceTo(fromNanos(800));
  EXPECT_NE(sr(), queued) << "the second frame left the FIFO";
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), fromNanos(1600));
  scheduler.advanceTo(fromNanos(1600));
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), kNever);
  EXPECT_EQ(sr() & Ssi::kSrBsy, 0u);
  EXPECT_EQ(ssi.steadyUntil(Ssi::kDr), 0u) << "a DR read pops the receive FIFO";
}

TEST_F(SsiTest, CatchingUpLateDeliversFramesWithTheirOwnEndTimes) {
  configure10MHz();
  ssi.write(Ssi::kDr, 0x11, 4);
  ssi.write(Ssi::kDr, 0x22, 4);
  ssi.write(Ssi::kDr, 0x33, 4);
  scheduler.runUntil(fromNanos(2000));
  ssi.catchUp();
  ASSERT_EQ(frames.size(), 2u) << "the third frame ends at 2400 ns";
  EXPECT_EQ(frames[0].end, fromNanos(800));
  EXPECT_EQ(frames[1].end, fromNanos(1600));
  scheduler.runUntil(fromMicros(10));
  ssi.catchUp();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].end, fromNanos(2400));
}

TEST_F(SsiTest, NothingShiftsWhileDisabledAndTheFifoHoldsEight) {
  ssi.write(Ssi::kCr0, 0x0107, 4);
  ssi.write(Ssi::kCpsr, 2, 4);
  for (int i = 0; i < 9; ++i) ssi.write(Ssi::kDr, 0x40 + i, 4);
  runTo(fromMicros(100));
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(sr() & (Ssi::kSrTnf | Ssi::kSrTfe), 0u) << "full";
  EXPECT_NE(sr() & Ssi::kSrBsy, 0u) << "BSY with data in the TX FIFO";
  ssi.write(Ssi::kCr1, 0x2, 4);
  runTo(scheduler.now() + fromMicros(100));
  ASSERT_EQ(frames.size(), 8u) << "the ninth write to a full FIFO was lost";
  EXPECT_EQ(frames[7].value, 0x47);
  // A slave (MS = 1) does not drive the clock.
  ssi.write(Ssi::kCr1, 0x6, 4);
  ssi.write(Ssi::kDr, 0x99, 4);
  runTo(scheduler.now() + fromMicros(100));
  EXPECT_EQ(frames.size(), 8u);
}

TEST_F(SsiTest, EachFrameReceivesOneAndFullReceiveFifoOverruns) {
  configure10MHz();
  ssi.setReceiveWord(0x3C);
  for (int i = 0; i < 8; ++i) ssi.write(Ssi::kDr, i, 4);
  runTo(fromMicros(10));
  EXPECT_EQ(sr() & (Ssi::kSrRne | Ssi::kSrRff), Ssi::kSrRne | Ssi::kSrRff);
  EXPECT_EQ(ssi.read(Ssi::kRis, 4), 0u);
  ssi.write(Ssi::kDr, 8, 4);
  runTo(fromMicros(20));
  EXPECT_EQ(ssi.read(Ssi::kRis, 4) & Ssi::kRisRor, Ssi::kRisRor);
  EXPECT_EQ(frames.size(), 9u) << "transmission goes on";
  ssi.write(Ssi::kIcr, 0x1, 4);
  EXPECT_EQ(ssi.read(Ssi::kRis, 4) & Ssi::kRisRor, 0u);
  EXPECT_EQ(ssi.peek(Ssi::kDr), 0x3Cu);
  int read = 0;
  while (sr() & Ssi::kSrRne) {
    EXPECT_EQ(ssi.read(Ssi::kDr, 4), 0x3Cu);
    ++read;
  }
  EXPECT_EQ(read, 8);
}

TEST_F(SsiTest, LoopbackReceivesWhatWasSentAndSixteenBitFramesTakeSixteenBits) {
  configure10MHz();
  ssi.write(Ssi::kCr1, 0x0, 4);
  ssi.write(Ssi::kCr0, 0x010F, 4);  // 16-bit frames
  ssi.write(Ssi::kCr1, 0x3, 4);     // SSE + LBM
  ssi.write(Ssi::kDr, 0xBEEF, 4);
  runTo(fromNanos(1599));
  EXPECT_EQ(sr() & Ssi::kSrRne, 0u);
  runTo(fromNanos(1600));
  EXPECT_EQ(ssi.read(Ssi::kDr, 4), 0xBEEFu);
  EXPECT_TRUE(frames.empty()) << "loopback keeps the frame off the output";
}

}  // namespace
}  // namespace fgsim
