// SSI master: bit rate from the prescalers, the Freescale SPI frame's timing
// (lead-in, bits, tail, the select pulse between words), FIFOs, BSY and
// receive overrun.
#include "soc/ssi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model_harness.h"

namespace fgsim {
namespace {

using test::fromNanos;

struct Frame {
  std::uint16_t value;
  unsigned bits;
  Picos lastCapture;
};

constexpr std::uint32_t kTfe = Ssi::kSrTfe;
constexpr std::uint32_t kTnf = Ssi::kSrTnf;
constexpr std::uint32_t kRne = Ssi::kSrRne;
constexpr std::uint32_t kRff = Ssi::kSrRff;
constexpr std::uint32_t kBsy = Ssi::kSrBsy;

// An SSI on a 40 MHz system clock with the frames it sends recorded.
struct SsiRig {
  SsiRig() : ssi(scheduler, [this] { return clockHz; }) {
    ssi.onFrame([this](std::uint16_t v, unsigned bits, Picos at) { frames.push_back({v, bits, at}); });
  }
  // Master, Freescale SPI, 8-bit frames at 40 MHz / (CPSDVSR x (1 + SCR)),
  // clock phase `sph`; configured with the port disabled, then enabled.
  void configure(std::uint32_t cpsdvsr, std::uint32_t scr, bool sph = false) {
    ssi.write(Ssi::kCr1, 0, 4);
    ssi.write(Ssi::kCr0, (scr << 8) | (sph ? 0x80u : 0u) | 0x07u, 4);
    ssi.write(Ssi::kCpsr, cpsdvsr, 4);
    ssi.write(Ssi::kCr1, 0x2, 4);
  }
  void configure10MHz() { configure(2, 1); }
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

class SsiTest : public ::testing::Test, protected SsiRig {};

TEST_F(SsiTest, ResetStatusIsEmptyAndIdle) {
  EXPECT_EQ(sr(), kTfe | kTnf);
  EXPECT_EQ(ssi.bitPeriod(), 0u) << "CPSDVSR 0 gives no clock";
  EXPECT_EQ(ssi.busyCycles(), 0u);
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

// One Freescale SPI frame of N bits, from the data sheets' drawings: Fss
// falls, the first bit is captured one bit period later and the others one
// period apart, Fss rises one period after the last bit's cell ends, N + 1.5
// periods after it fell. With SPH = 0 Fss is high for a period (the one
// assumed figure) before a back-to-back frame; with SPH = 1 the next word's
// bits follow the last bit directly. A word leaves the TX FIFO when its frame
// starts; a frame's word reaches the RX FIFO when the frame ends; BSY holds
// from the first word written until Fss rises after the last frame.
// Times are in half bit periods from the first write.
struct StatusFrom {
  unsigned halves;
  std::uint32_t sr;
  std::uint32_t ris = 0;
};
struct FrameCase {
  const char* name;
  bool sph;
  std::vector<unsigned> writes;    // one word written at each
  std::vector<unsigned> captures;  // each frame's last capture
  std::vector<StatusFrom> status;  // every change of SR and RIS, in order
  unsigned busyHalves;             // total time with BSY set
};

const FrameCase kFrameCases[] = {
    {"one frame, SPH=0: 1 lead-in, 8 bits, 1 tail",
     false,
     {0},
     {16},
     {{0, kBsy | kTfe | kTnf}, {19, kTfe | kTnf | kRne}},
     19},
    {"one frame, SPH=1: the same", true, {0}, {16}, {{0, kBsy | kTfe | kTnf}, {19, kTfe | kTnf | kRne}}, 19},
    {"two back to back, SPH=0: Fss high for a period between them",
     false,
     {0, 0},
     {16, 37},
     {{0, kBsy | kTnf}, {19, kBsy | kTnf | kRne}, {21, kBsy | kTfe | kTnf | kRne}, {40, kTfe | kTnf | kRne}},
     40},
    {"two back to back, SPH=1: no tail, no pulse between them",
     true,
     {0, 0},
     {16, 32},
     {{0, kBsy | kTnf}, {17, kBsy | kTfe | kTnf | kRne}, {35, kTfe | kTnf | kRne}},
     35},
    {"nine back to back, SPH=0: TX full at first, RX fills, the ninth overruns",
     false,
     {0, 0, 0, 0, 0, 0, 0, 0, 0},
     {16, 37, 58, 79, 100, 121, 142, 163, 184},
     {{0, kBsy},
      {19, kBsy | kRne},
      {21, kBsy | kTnf | kRne},
      {166, kBsy | kTnf | kRne | kRff},
      {168, kBsy | kTfe | kTnf | kRne | kRff},
      {187, kTfe | kTnf | kRne | kRff, Ssi::kIntRor}},
     187},
    {"SPH=0: a word written while Fss is high waits out the pulse",
     false,
     {0, 20},
     {16, 37},
     {{0, kBsy | kTfe | kTnf},
      {19, kTfe | kTnf | kRne},
      {20, kBsy | kTnf | kRne},
      {21, kBsy | kTfe | kTnf | kRne},
      {40, kTfe | kTnf | kRne}},
     39},
    {"SPH=0: a word written after the pulse starts at once",
     false,
     {0, 30},
     {16, 46},
     {{0, kBsy | kTfe | kTnf},
      {19, kTfe | kTnf | kRne},
      {30, kBsy | kTfe | kTnf | kRne},
      {49, kTfe | kTnf | kRne}},
     38},
    {"SPH=1: a word written during the last bit follows it directly",
     true,
     {0, 16},
     {16, 32},
     {{0, kBsy | kTfe | kTnf}, {16, kBsy | kTnf}, {17, kBsy | kTfe | kTnf | kRne}, {35, kTfe | kTnf | kRne}},
     35},
    {"SPH=1: a word written in the tail waits for Fss to rise and the pulse",
     true,
     {0, 18},
     {16, 37},
     {{0, kBsy | kTfe | kTnf},
      {18, kBsy | kTnf},
      {19, kBsy | kTnf | kRne},
      {21, kBsy | kTfe | kTnf | kRne},
      {40, kTfe | kTnf | kRne}},
     40},
};

struct BitRate {
  std::uint32_t cpsdvsr;
  std::uint32_t scr;
  Picos halfPeriod;
  std::uint64_t cyclesPerHalf;  // 40 MHz cycles
};
const BitRate kBitRates[] = {{2, 1, fromNanos(50), 2}, {4, 4, fromNanos(250), 10}};  // 10 MHz, 2 MHz

// Walks each case at each bit rate: SR and RIS one picosecond before and at
// each change, SR's promised steady time before each change the status makes
// by itself, then the frames, their capture times and the time BSY was set.
TEST(SsiFrames, TimingFollowsLeadInBitsTailAndTheSelectPulse) {
  for (const BitRate& rate : kBitRates) {
    for (const FrameCase& c : kFrameCases) {
      SCOPED_TRACE(std::string(c.name) + ", half period " + std::to_string(rate.halfPeriod) + " ps");
      SsiRig rig;
      rig.configure(rate.cpsdvsr, rate.scr, c.sph);
      const Picos t0 = fromMicros(1);
      auto at = [&](unsigned halves) { return t0 + halves * rate.halfPeriod; };
      std::set<unsigned> times(c.writes.begin(), c.writes.end());
      for (const StatusFrom& s : c.status) times.insert(s.halves);
      std::size_t next = 0;  // the first status entry not yet in force
      std::size_t written = 0;
      for (const unsigned t : times) {
        const bool writeNow = written < c.writes.size() && c.writes[written] == t;
        if (next > 0) {
          rig.scheduler.advanceTo(at(t) - 1);
          EXPECT_EQ(rig.sr(), c.status[next - 1].sr) << "just before " << t;
          EXPECT_EQ(rig.ssi.read(Ssi::kRis, 4), c.status[next - 1].ris) << "just before " << t;
          const Picos steady = rig.ssi.steadyUntil(Ssi::kSr);
          EXPECT_GT(steady, at(t) - 1) << "just before " << t;
          if (!writeNow && next < c.status.size() && c.status[next].halves == t) {
            EXPECT_LE(steady, at(t)) << "SR changes at " << t;
          }
        }
        rig.scheduler.advanceTo(at(t));
        for (; written < c.writes.size() && c.writes[written] == t; ++written) {
          rig.ssi.write(Ssi::kDr, 0x30 + written, 4);
        }
        if (next < c.status.size() && c.status[next].halves == t) ++next;
        ASSERT_GT(next, 0u) << "the status list starts at the first write";
        EXPECT_EQ(rig.sr(), c.status[next - 1].sr) << "at " << t;
        EXPECT_EQ(rig.ssi.read(Ssi::kRis, 4), c.status[next - 1].ris) << "at " << t;
      }
      rig.runTo(at(c.status.back().halves) + fromMicros(100));
      EXPECT_EQ(rig.sr(), c.status.back().sr) << "nothing changes once idle";
      EXPECT_EQ(rig.ssi.steadyUntil(Ssi::kSr), kNever);
      ASSERT_EQ(rig.frames.size(), c.captures.size());
      for (std::size_t i = 0; i < c.captures.size(); ++i) {
        EXPECT_EQ(rig.frames[i].value, 0x30 + i) << "frame " << i;
        EXPECT_EQ(rig.frames[i].bits, 8u) << "frame " << i;
        EXPECT_EQ(rig.frames[i].lastCapture, at(c.captures[i])) << "frame " << i;
      }
      EXPECT_EQ(rig.ssi.busyCycles(), c.busyHalves * rate.cyclesPerHalf);
    }
  }
}

TEST_F(SsiTest, FramesStartedAfterAClockChangeShiftAtTheNewRate) {
  configure10MHz();
  for (std::uint16_t v : {0x01, 0x02, 0x03}) ssi.write(Ssi::kDr, v, 4);
  // The change comes at 1200 ns with nothing having looked at SSI since the
  // writes: the second frame's Fss fell at 1050 ns, at 10 MHz.
  scheduler.runUntil(fromNanos(1200));
  clockHz = 80'000'000;
  ssi.systemClockChanged();
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(50)) << "80 MHz / 4 = 20 MHz";
  runTo(fromMicros(10));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].lastCapture, fromNanos(800));
  EXPECT_EQ(frames[1].lastCapture, fromNanos(1050 + 800)) << "started before the change";
  // Fss rose at 2000 ns; 50 ns high, 25 ns to the first bit, 375 ns to the eighth capture.
  EXPECT_EQ(frames[2].lastCapture, fromNanos(2000 + 50 + 400));
  // Without the system clock no bit rate is defined; PIOSC (CC = 5) still runs.
  clockHz = 0;
  ssi.systemClockChanged();
  EXPECT_EQ(ssi.bitPeriod(), 0u);
  ssi.write(Ssi::kCc, 5, 4);
  EXPECT_EQ(ssi.bitPeriod(), fromNanos(250)) << "16 MHz / 4";
}

TEST_F(SsiTest, BusyCyclesAreCountedAtTheSystemClockOfTheirTime) {
  configure10MHz();
  ssi.write(Ssi::kDr, 0x11, 4);
  scheduler.runUntil(fromNanos(500));
  EXPECT_EQ(ssi.busyCycles(), 20u) << "500 ns at 40 MHz";
  clockHz = 80'000'000;
  ssi.systemClockChanged();
  runTo(fromMicros(5));
  // The frame keeps its 10 MHz timing: BSY clears at 950 ns, 450 ns at 80 MHz later.
  EXPECT_EQ(ssi.busyCycles(), 20u + 36u);
  // BSY also holds while words wait in the FIFO of a disabled port.
  ssi.write(Ssi::kCr1, 0, 4);
  ssi.write(Ssi::kDr, 0x22, 4);
  runTo(fromMicros(6));
  EXPECT_EQ(ssi.busyCycles(), 20u + 36u + 80u) << "1 us at 80 MHz";
}

// A polling loop may skip reads of SR up to steadyUntil: the status must not
// change before that time, and must be able to change at it.
TEST_F(SsiTest, StatusIsSteadyUntilItCanChange) {
  configure10MHz();
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), kNever) << "idle: only a write starts a frame";
  ssi.write(Ssi::kDr, 0xA5, 4);
  ssi.write(Ssi::kDr, 0x5A, 4);
  const std::uint32_t queued = sr();
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), fromNanos(950)) << "the first word arrives in the empty RX FIFO";
  scheduler.advanceTo(fromNanos(950) - 1);
  EXPECT_EQ(sr(), queued);
  scheduler.advanceTo(fromNanos(950));
  EXPECT_NE(sr(), queued);
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), fromNanos(1050)) << "the second frame takes its word";
  scheduler.advanceTo(fromNanos(1050));
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), fromNanos(2000)) << "BSY clears";
  scheduler.advanceTo(fromNanos(2000));
  EXPECT_EQ(sr() & kBsy, 0u);
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), kNever);
  EXPECT_EQ(ssi.steadyUntil(Ssi::kDr), 0u) << "a DR read pops the receive FIFO";

  // With the RX FIFO full (nothing is read, as on the LCD bus) the end of a
  // frame with a word waiting changes nothing: SR holds until that word's frame starts.
  for (int i = 0; i < 6; ++i) ssi.write(Ssi::kDr, i, 4);
  runTo(fromMicros(20));
  ASSERT_EQ(sr() & kRff, kRff);
  const Picos t0 = scheduler.now();
  ssi.write(Ssi::kDr, 0xA5, 4);
  ssi.write(Ssi::kDr, 0x5A, 4);
  const std::uint32_t full = sr();
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), t0 + fromNanos(1050));
  scheduler.advanceTo(t0 + fromNanos(1050) - 1);
  EXPECT_EQ(sr(), full);
  scheduler.advanceTo(t0 + fromNanos(1050));
  EXPECT_EQ(sr(), full | kTfe);
  EXPECT_EQ(ssi.steadyUntil(Ssi::kSr), t0 + fromNanos(2000));
}

TEST_F(SsiTest, CatchingUpLateDeliversFramesWithTheirOwnCaptureTimes) {
  configure10MHz();
  ssi.write(Ssi::kDr, 0x11, 4);
  ssi.write(Ssi::kDr, 0x22, 4);
  ssi.write(Ssi::kDr, 0x33, 4);
  scheduler.runUntil(fromNanos(2500));
  ssi.catchUp();
  ASSERT_EQ(frames.size(), 2u) << "the third frame's last capture is at 2900 ns";
  EXPECT_EQ(frames[0].lastCapture, fromNanos(800));
  EXPECT_EQ(frames[1].lastCapture, fromNanos(1850));
  scheduler.runUntil(fromMicros(10));
  ssi.catchUp();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].lastCapture, fromNanos(2900));
}

TEST_F(SsiTest, NothingShiftsWhileDisabledAndTheFifoHoldsEight) {
  ssi.write(Ssi::kCr0, 0x0107, 4);
  ssi.write(Ssi::kCpsr, 2, 4);
  for (int i = 0; i < 9; ++i) ssi.write(Ssi::kDr, 0x40 + i, 4);
  runTo(fromMicros(100));
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(sr() & (kTnf | kTfe), 0u) << "full";
  EXPECT_NE(sr() & kBsy, 0u) << "BSY with data in the TX FIFO";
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
  EXPECT_EQ(sr() & (kRne | kRff), kRne | kRff);
  EXPECT_EQ(ssi.read(Ssi::kRis, 4), 0u);
  ssi.write(Ssi::kDr, 8, 4);
  runTo(fromMicros(20));
  EXPECT_EQ(ssi.read(Ssi::kRis, 4) & Ssi::kIntRor, Ssi::kIntRor);
  EXPECT_EQ(frames.size(), 9u) << "transmission goes on";
  ssi.write(Ssi::kIcr, Ssi::kIntRor, 4);
  EXPECT_EQ(ssi.read(Ssi::kRis, 4) & Ssi::kIntRor, 0u);
  EXPECT_EQ(ssi.peek(Ssi::kDr), 0x3Cu);
  int read = 0;
  while (sr() & kRne) {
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
  // Fss low for 16 + 1.5 bit periods.
  runTo(fromNanos(1750) - 1);
  EXPECT_EQ(sr() & kRne, 0u);
  runTo(fromNanos(1750));
  EXPECT_EQ(ssi.read(Ssi::kDr, 4), 0xBEEFu);
  EXPECT_TRUE(frames.empty()) << "loopback keeps the frame off the output";
}

}  // namespace
}  // namespace fgsim
