// The shortcuts on purpose-written loops, against Unicorn alone: the same
// counts and results where a shortcut must not take a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/machine.h"
#include "core/unicorn_cpu.h"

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

// main's loop (images/passes.c) with IRQ 0 pulsed three times: repeated
// passes go to the next event, the interrupt arrives where it would, loops
// whose counters step (in SRAM, in a register) end where they would, and a
// counter that the pass multiplies runs pass by pass.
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
  std::uint32_t finished, ticks, seen, counter, unseen;
  std::vector<std::uint32_t> sram;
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
  // In steps, each SRAM as a stop leaves it (the stack the passes write
  // included). None starts just before an interrupt, so passes are skipped
  // on from each handler's return too.
  std::vector<std::uint32_t> sram;
  const Picos step = fromMicros(170);
  for (Picos run = 0; run < fromMillis(4); run += step) {
    EXPECT_TRUE(m.runFor(std::min(step, fromMillis(4) - run))) << m.faultReport();
    for (std::uint32_t address = kSramBase; address < kSramBase + kSramSize; address += 4)
      sram.push_back(m.read32(address));
  }
  std::vector<Picos> times;
  for (const MmioAccess& access : m.mmioRecord()) times.push_back(access.time);
  return PassesRun{m.stats(),
                   times,
                   m.now(),
                   m.read32(m.symbolAddress("finished")),
                   m.read32(m.symbolAddress("ticks")),
                   m.read32(m.symbolAddress("seen")),
                   m.read32(m.symbolAddress("counter")),
                   m.read32(m.symbolAddress("unseen")),
                   std::move(sram)};
}

TEST_P(RepeatedPasses, SkipOnlyWholePassesThatRepeat) {
  const PassesCase& c = GetParam();
  const std::string image = std::string(TEST_IMAGE_DIR) + "/passes_" + c.name + ".elf";
  const PassesRun reference = runPasses(image, false, c.quietEvents);
  const PassesRun fast = runPasses(image, true, c.quietEvents);
  EXPECT_EQ(reference.ticks + reference.unseen, 3u);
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
  EXPECT_EQ(fast.unseen, reference.unseen);
  EXPECT_TRUE(fast.sram == reference.sram) << "SRAM at every step, the stack below the loop's included";
}

INSTANTIATE_TEST_SUITE_P(Image, RepeatedPasses,
                         testing::Values(PassesCase{"0", 3, 0},     // repeat between the interrupts
                                         PassesCase{"1", 2, 1000},  // an SRAM counter ends the loop
                                         PassesCase{"2", 1, 0},     // a register counter ends it
                                         PassesCase{"3", 3, 0},     // a register read each pass
                                         PassesCase{"4", 3, 0},     // a WFI in each pass
                                         PassesCase{"5", 3, 69},    // a multiplied counter decides
                                         PassesCase{"6", 0, 0},     // a register counter; a handler elsewhere
                                         PassesCase{"0", 3, 0, true}, PassesCase{"1", 2, 1000, true},
                                         PassesCase{"2", 1, 0, true}, PassesCase{"4", 3, 0, true},
                                         PassesCase{"6", 0, 0, true}),
                         [](const testing::TestParamInfo<PassesCase>& info) {
                           return std::string("case_") + info.param.name +
                                  (info.param.quietEvents ? "_quiet_events" : "");
                         });

// The LCD-like word loop (images/words.c), IRQ 0 pulsed in CASE 1 only: the
// turns taken from a record of one make every access at its time with its
// value, the LCD receives the same words at the same times, and the counts
// match, whatever ends or changes the repetition.
struct WordsCase {
  const char* name;
  std::uint32_t finished;  // the loop ended (else a fault in the interrupt stopped it)
  std::uint32_t ticks;     // IRQ 0's taken
  std::uint64_t data;      // data words the LCD received
  std::uint64_t frames;    // frames the LCD saw end
};

class RepeatedTurns : public testing::TestWithParam<WordsCase> {};

struct WordsRun {
  Stats stats;
  std::vector<MmioAccess> accesses;
  std::vector<LcdWord> lcd;
  std::vector<std::uint16_t> screen;
  std::string recentAccesses;  // the fault report's
  std::uint32_t finished, ticks;
};

// `pulses`: IRQ 0 pulsed three times.
WordsRun runWords(const std::string& image, bool shortcuts, bool record, bool pulses) {
  Machine m(image, MachineOptions{.shortcuts = shortcuts});
  m.recordMmio(record);
  m.board().recordLcdBus(record);
  // At odd times inside the run; the third one's handler faults.
  if (pulses) {
    for (const Picos at : {Picos{101'003'000}, Picos{203'111'000}, Picos{509'907'000}}) {
      m.scheduler().at(at, [&m] {
        m.interruptLines().setLevel(0, true);
        m.interruptLines().setLevel(0, false);
      });
    }
  }
  EXPECT_FALSE(m.runFor(fromMillis(3)));
  return WordsRun{m.stats(),
                  m.mmioRecord(),
                  m.board().lcdWords(),
                  m.board().screen(),
                  m.faultReport(),
                  m.read32(m.symbolAddress("finished")),
                  m.read32(m.symbolAddress("ticks"))};
}

TEST_P(RepeatedTurns, TakeOnlyTurnsThatRepeat) {
  const WordsCase& c = GetParam();
  const std::string image = std::string(TEST_IMAGE_DIR) + "/words_" + c.name + ".elf";
  const WordsRun reference = runWords(image, false, true, c.ticks != 0);
  const WordsRun fast = runWords(image, true, true, c.ticks != 0);
  EXPECT_EQ(reference.finished, c.finished);
  EXPECT_NE(reference.recentAccesses.find("write to flash"), std::string::npos) << reference.recentAccesses;
  EXPECT_EQ(reference.ticks, c.ticks);
  std::uint64_t data = 0;
  for (const LcdWord& w : reference.lcd) data += w.data ? 1 : 0;
  EXPECT_EQ(data, c.data);
  ASSERT_FALSE(reference.lcd.empty());
  EXPECT_EQ(reference.lcd.back().frame, c.frames);
  EXPECT_EQ(fast.finished, reference.finished);
  EXPECT_EQ(fast.ticks, reference.ticks);
  EXPECT_EQ(fast.stats.cycles, reference.stats.cycles);
  EXPECT_EQ(fast.stats.instructions, reference.stats.instructions);
  ASSERT_EQ(fast.accesses.size(), reference.accesses.size());
  for (std::size_t i = 0; i < fast.accesses.size(); ++i) {
    const MmioAccess& f = fast.accesses[i];
    const MmioAccess& r = reference.accesses[i];
    ASSERT_TRUE(f.time == r.time && f.address == r.address && f.value == r.value && f.size == r.size &&
                f.write == r.write)
        << "access " << i << " at " << f.time << " to " << f.address << " against " << r.time << " to "
        << r.address;
  }
  ASSERT_EQ(fast.lcd.size(), reference.lcd.size());
  for (std::size_t i = 0; i < fast.lcd.size(); ++i) {
    const LcdWord& f = fast.lcd[i];
    const LcdWord& r = reference.lcd[i];
    ASSERT_TRUE(f.time == r.time && f.value == r.value && f.data == r.data && f.frame == r.frame)
        << "LCD word " << i;
  }
  EXPECT_EQ(fast.screen, reference.screen);
}

TEST_P(RepeatedTurns, LeaveTheRecentAccessesAsTheyWere) {
  // Without the record only the ring of recent accesses keeps them: the
  // fault report lists the same ones.
  const WordsCase& c = GetParam();
  const std::string image = std::string(TEST_IMAGE_DIR) + "/words_" + c.name + ".elf";
  const WordsRun reference = runWords(image, false, false, c.ticks != 0);
  const WordsRun fast = runWords(image, true, false, c.ticks != 0);
  ASSERT_NE(reference.recentAccesses.find("write to flash"), std::string::npos) << reference.recentAccesses;
  EXPECT_NE(reference.recentAccesses.find("read  0x4000a00c"), std::string::npos) << reference.recentAccesses;
  EXPECT_EQ(fast.recentAccesses, reference.recentAccesses);
  EXPECT_EQ(fast.stats.cycles, reference.stats.cycles);
  EXPECT_EQ(fast.screen, reference.screen);
}

INSTANTIATE_TEST_SUITE_P(Image, RepeatedTurns,
                         testing::Values(WordsCase{"0", 1, 0, 400, 401},   // the count ends the run
                                         WordsCase{"1", 0, 3, 174, 174},   // an interrupt arrives in it
                                         WordsCase{"2", 1, 0, 400, 2},     // the FIFO fills
                                         WordsCase{"3", 1, 0, 397, 401}),  // a read that changes
                         [](const testing::TestParamInfo<WordsCase>& info) {
                           return std::string("case_") + info.param.name;
                         });

}  // namespace
}  // namespace fgsim
