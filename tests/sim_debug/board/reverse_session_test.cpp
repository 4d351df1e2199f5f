// Reverse execution in-process on the firmware image: the run is the same
// whichever way the debugger cuts it into stops (what re-running from a
// checkpoint relies on), and going back lands on the exact state the run had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/debug_session.h"
#include "core/machine.h"
#include "debug/cortex_m4f_registers.h"
#include "sim_debug/board/gdb_harness.h"

namespace fgsim {
namespace {

constexpr Picos kMs = 1'000'000'000;

// The instruction in the middle of the pixel-repeat loop's second block (two
// SSI2 DR stores after `str r6, [r2, #64]`, `str r4, [r2, #64]`): a breakpoint
// there stops the CPU inside a translated block, between the counts of its start and its end.
std::uint32_t insideThePixelLoop(const Machine& machine) {
  return machine.symbolAddress("_ZN7ssd211911PixelRepeatIN12_GLOBAL__N_17SpiSinkEEEvRT_lm.part.0") + 0x2e;
}

struct Counts {
  std::uint64_t cycles;
  std::uint64_t instructions;
  std::uint32_t pc;
  std::uint64_t spiWords;
  std::uint64_t touchInterrupts;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "cycles " << c.cycles << " instructions " << c.instructions << " pc " << c.pc << " spi "
             << c.spiWords << " touch interrupts " << c.touchInterrupts;
}

// How a case cuts the run after the boot's breakpoint, before it goes on without points.
struct Cut {
  const char* name;
  std::function<void(Machine&, DebugSession&)> cut;
};

std::optional<StopReason> runToStop(Machine& machine, DebugSession& session, Picos limit) {
  const Picos end = machine.now() + limit;
  while (machine.now() < end) {
    if (auto stop = session.resume(ResumeMode::continueRun)) return stop;
  }
  return std::nullopt;
}

constexpr std::uint64_t kEntry = 3000;  // the touch interrupt compared at: about 3 s after the reset

// The counts at the touch interrupt handler's kEntry-th entry, the run cut by `cut` after homeScreen's entry.
Counts countsCutBy(const Cut& cut) {
  Machine machine(FGEN_ELF_PATH);
  DebugSession session(machine, {});
  const std::uint32_t home = machine.symbolAddress("homeScreen");
  session.insertBreakpoint(home);
  EXPECT_TRUE(runToStop(machine, session, 5000 * kMs));
  session.removeBreakpoint(home);
  cut.cut(machine, session);
  while (machine.now() < 2900 * kMs) EXPECT_FALSE(session.resume(ResumeMode::continueRun));
  const std::uint32_t handler = machine.symbolAddress("TouchScreenIntHandler");
  session.insertBreakpoint(handler);
  while (machine.stats().irqEntries.at("TouchScreenIntHandler") < kEntry) {
    const auto stop = runToStop(machine, session, 10 * kMs);
    EXPECT_TRUE(stop && stop->kind == StopReason::Kind::breakpoint);
    if (!stop) break;
  }
  std::uint64_t pc = 0;
  EXPECT_TRUE(session.readRegister(cortex_m4f::kPc, pc));
  const Stats stats = machine.stats();
  return {stats.cycles, stats.instructions, static_cast<std::uint32_t>(pc), stats.spiWords,
          stats.irqEntries.at("TouchScreenIntHandler")};
}

// Single steps and stops inside blocks are cuts a continue never makes: an
// interrupt that became due inside a block is still taken where the uncut run
// takes it, at the block's end, so every way of cutting gives the same counts.
TEST(ReverseSession, TheRunIsTheSameHoweverTheDebuggerCutsIt) {
  const std::vector<Cut> cuts = {
      {"nothing", [](Machine&, DebugSession&) {}},
      {"200000 single steps through the drawing and its interrupts",
       [](Machine&, DebugSession& session) {
         for (int i = 0; i < 200'000; ++i) ASSERT_TRUE(session.resume(ResumeMode::singleStep));
       }},
      {"200000 single steps with every instruction hooked (a watchpoint on UART0 DR, which nothing writes)",
       [](Machine&, DebugSession& session) {
         // Among them a step from the IT at the end of a flash page, whose
         // conditional instructions the engine starts a new block for.
         constexpr std::uint32_t kUart0Dr = 0x4000C000;
         session.insertWatchpoint(WatchKind::write, kUart0Dr, 4);
         for (int i = 0; i < 200'000; ++i) {
           const auto stop = session.resume(ResumeMode::singleStep);
           ASSERT_TRUE(stop && stop->kind == StopReason::Kind::stepped) << "step " << i;
         }
         session.removeWatchpoint(WatchKind::write, kUart0Dr, 4);
       }},
      {"30000 stops inside a block of the pixel loop",
       [](Machine& machine, DebugSession& session) {
         const std::uint32_t inside = insideThePixelLoop(machine);
         session.insertBreakpoint(inside);
         for (int i = 0; i < 30'000; ++i) {
           const auto stop = runToStop(machine, session, 100 * kMs);
           ASSERT_TRUE(stop && stop->kind == StopReason::Kind::breakpoint) << "stop " << i;
         }
         session.removeBreakpoint(inside);
       }},
      {"a watchpoint on SSI2 DR hit 20000 times",
       [](Machine& machine, DebugSession& session) {
         constexpr std::uint32_t kSsi2Dr = 0x4000A008;
         session.insertWatchpoint(WatchKind::write, kSsi2Dr, 4);
         for (int i = 0; i < 20'000; ++i) {
           const auto stop = runToStop(machine, session, 100 * kMs);
           ASSERT_TRUE(stop && stop->kind == StopReason::Kind::watchpoint) << "stop " << i;
           // As gdb goes on past the store: the watchpoint out for one step.
           session.removeWatchpoint(WatchKind::write, kSsi2Dr, 4);
           ASSERT_TRUE(session.resume(ResumeMode::singleStep));
           session.insertWatchpoint(WatchKind::write, kSsi2Dr, 4);
         }
         session.removeWatchpoint(WatchKind::write, kSsi2Dr, 4);
       }},
  };
  const Counts uncut = countsCutBy(cuts[0]);
  EXPECT_EQ(uncut.touchInterrupts, kEntry);
  for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_EQ(countsCutBy(cuts[i]), uncut) << cuts[i].name;
}

struct Place {
  std::uint64_t cycles;
  std::uint64_t instructions;
  std::uint32_t pc;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "cycles " << p.cycles << " instructions " << p.instructions << " pc " << p.pc;
}

Place place(Machine& machine, DebugSession& session) {
  std::uint64_t pc = 0;
  EXPECT_TRUE(session.readRegister(cortex_m4f::kPc, pc));
  return {machine.stats().cycles, machine.stats().instructions, static_cast<std::uint32_t>(pc)};
}

// Ten seconds of emulated time with reverse execution on, forty steps on
// through the touch interrupt handler, then each step back lands where the
// step on had been, each within a second of wall time: the first from the
// checkpoint before it at full speed, the next ones from close by.
TEST(ReverseSession, StepsBackAfterALongRunLandOnEachEarlierStep) {
  Machine machine(FGEN_ELF_PATH);
  DebugSession session(machine, {});
  ASSERT_TRUE(session.monitor("reverse on").ok);
  while (machine.now() < 10'000 * kMs) ASSERT_FALSE(session.resume(ResumeMode::continueRun));
  const std::uint32_t handler = machine.symbolAddress("TouchScreenIntHandler");
  session.insertBreakpoint(handler);
  ASSERT_TRUE(runToStop(machine, session, 10 * kMs));
  session.removeBreakpoint(handler);
  std::vector<Place> forward{place(machine, session)};
  for (int i = 0; i < 40; ++i) {
    const auto stop = session.resume(ResumeMode::singleStep);
    ASSERT_TRUE(stop && stop->kind == StopReason::Kind::stepped);
    forward.push_back(place(machine, session));
  }
  for (std::size_t i = forward.size() - 1; i-- > 0;) {
    const auto started = std::chrono::steady_clock::now();
    const auto stop = session.resume(ResumeMode::reverseStep);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(stop && stop->kind == StopReason::Kind::stepped) << (stop ? stop->description : "");
    EXPECT_EQ(place(machine, session), forward[i]) << "step back " << forward.size() - 1 - i;
    if (!kSanitizedBuild) {
      EXPECT_LT(took, std::chrono::seconds(1)) << "step back " << forward.size() - 1 - i;
    }
  }
  // Forward again: the same steps.
  for (std::size_t i = 1; i < forward.size(); ++i) {
    ASSERT_TRUE(session.resume(ResumeMode::singleStep));
    EXPECT_EQ(place(machine, session), forward[i]) << "step " << i;
  }
}

// From 1 s and from 10 s of emulated time after homeScreen's entry: a step
// back, and a reverse-continue to a breakpoint there, which lands on the
// moment the forward run stopped at. The wall times go to the test's record
// (the figures of docs/fgsim-snapshots.md).
TEST(ReverseSession, ContinuesBackOverSecondsToTheBreakpointsMoment) {
  Machine reference(FGEN_ELF_PATH);
  DebugSession plain(reference, {});
  const std::uint32_t home = reference.symbolAddress("homeScreen");
  plain.insertBreakpoint(home);
  ASSERT_TRUE(runToStop(reference, plain, 5000 * kMs));
  const Place entered = place(reference, plain);
  for (const int seconds : {1, 10}) {
    SCOPED_TRACE(std::to_string(seconds) + " s");
    Machine machine(FGEN_ELF_PATH);
    DebugSession session(machine, {});
    ASSERT_TRUE(session.monitor("reverse on").ok);
    const Picos until = reference.now() + static_cast<Picos>(seconds) * 1000 * kMs;
    while (machine.now() < until) ASSERT_FALSE(session.resume(ResumeMode::continueRun));
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    const auto stepStarted = Clock::now();
    const auto stepped = session.resume(ResumeMode::reverseStep);
    const auto stepTook = Clock::now() - stepStarted;
    ASSERT_TRUE(stepped && stepped->kind == StopReason::Kind::stepped);
    session.insertBreakpoint(home);
    const auto started = Clock::now();
    const auto stop = session.resume(ResumeMode::reverseContinue);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(stop && stop->kind == StopReason::Kind::breakpoint) << (stop ? stop->description : "");
    EXPECT_EQ(place(machine, session), entered);
    if (!kSanitizedBuild) {
      EXPECT_LT(stepTook, std::chrono::seconds(1));
    }
    testing::Test::RecordProperty("reverse_stepi_ms_after_" + std::to_string(seconds) + "_s", ms(stepTook));
    testing::Test::RecordProperty("reverse_continue_ms_over_" + std::to_string(seconds) + "_s", ms(took));
  }
}

}  // namespace
}  // namespace fgsim
