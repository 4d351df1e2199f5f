// Breakpoints with the exact shortcuts on: a session stops at the same
// moments (cycle, instruction, PC, registers) as the same session on a board
// without the shortcuts (every instruction on Unicorn alone), also where a
// shortcut would skip the code that holds the point.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/debug_session.h"
#include "debug/cortex_m4f_registers.h"
#include "sim_support/firmware_fixture.h"

namespace fgsim {
namespace {

constexpr Picos kMs = 1'000'000'000;

struct Moment {
  StopReason::Kind kind;
  std::uint64_t cycles;
  std::uint64_t instructions;
  std::uint32_t pc;
  std::uint32_t r0;
  bool operator==(const Moment&) const = default;
};

void PrintTo(const Moment& m, std::ostream* out) {
  *out << "{kind " << static_cast<int>(m.kind) << ", cycles " << m.cycles << ", instructions "
       << m.instructions << ", pc " << hex(m.pc) << ", r0 " << hex(m.r0) << "}";
}

// A session on one board: resumes in the default slices and notes each stop.
class Sessions {
 public:
  explicit Sessions(bool shortcuts)
      : machine_(FGEN_ELF_PATH, MachineOptions{.shortcuts = shortcuts}), session_(machine_, {}) {}
  Machine& machine() { return machine_; }
  DebugSession& session() { return session_; }
  std::uint32_t symbol(const std::string& name) const { return machine_.symbolAddress(name); }

  // Resumes (`mode`) until a stop, for at most 10 s of emulated time; the stop is noted.
  std::optional<Moment> resume(ResumeMode mode = ResumeMode::continueRun) {
    const Picos end = machine_.now() + 10'000 * kMs;
    while (machine_.now() < end) {
      if (const std::optional<StopReason> stop = session_.resume(mode)) {
        moments_.push_back(Moment{stop->kind, machine_.stats().cycles, machine_.stats().instructions,
                                  word(cortex_m4f::kPc), word(0)});
        return moments_.back();
      }
    }
    return std::nullopt;
  }
  // Runs `span` with no point set; the board stops where the last slice ends.
  void runFree(Picos span) {
    const Picos end = machine_.now() + span;
    while (machine_.now() < end) EXPECT_FALSE(session_.resume(ResumeMode::continueRun));
  }
  // As gdb continues from a breakpoint at the PC: its points out, one step, the points back, continue.
  std::optional<Moment> continueAsGdb(const std::vector<std::uint32_t>& breakpoints) {
    for (const std::uint32_t b : breakpoints) EXPECT_TRUE(session_.removeBreakpoint(b));
    const std::optional<Moment> stepped = resume(ResumeMode::singleStep);
    EXPECT_TRUE(stepped && stepped->kind == StopReason::Kind::stepped);
    for (const std::uint32_t b : breakpoints) EXPECT_TRUE(session_.insertBreakpoint(b));
    return resume();
  }
  const std::vector<Moment>& moments() const { return moments_; }

 private:
  std::uint32_t word(int number) {
    std::uint64_t value = 0;
    EXPECT_TRUE(session_.readRegister(number, value));
    return static_cast<std::uint32_t>(value);
  }

  Machine machine_;
  DebugSession session_;
  std::vector<Moment> moments_;
};

// Each case runs one session script on a board with the shortcuts and on one
// without; `check` looks at the stops of the first.
struct Case {
  const char* name;
  std::function<void(Sessions&)> script;
  std::function<void(Sessions&)> check;
};

class PointsAndShortcuts : public testing::TestWithParam<Case> {};

TEST_P(PointsAndShortcuts, StopWhereTheyStopWithoutTheShortcuts) {
  Sessions fast(true);
  Sessions reference(false);
  GetParam().script(fast);
  GetParam().script(reference);
  ASSERT_FALSE(fast.moments().empty());
  EXPECT_EQ(fast.moments(), reference.moments());
  EXPECT_EQ(fast.machine().stats().cycles, reference.machine().stats().cycles);
  EXPECT_EQ(fast.machine().stats().spiWords, reference.machine().stats().spiWords);
  EXPECT_EQ(fast.machine().board().takeSerialOutput(), reference.machine().board().takeSerialOutput());
  GetParam().check(fast);
}

// SysCtlDelay: `subs r0, #1; bne SysCtlDelay; bx lr`, fast-forwarded to the
// next event when no point is in it.
constexpr std::uint32_t kDelayBranch = 2;
constexpr std::uint32_t kDelayReturn = 4;

const Case kCases[] = {
    {"a breakpoint inside the splash's delay loop is hit at every turn",
     [](Sessions& s) {
       const std::uint32_t branch = s.symbol("SysCtlDelay") + kDelayBranch;
       ASSERT_TRUE(s.session().insertBreakpoint(branch));
       for (int hit = 0; hit < 40; ++hit) ASSERT_TRUE(s.resume());
     },
     [](Sessions& s) {
       // Turn after turn: one count less, three cycles and two instructions more each.
       const std::vector<Moment>& m = s.moments();
       std::size_t turns = 0;
       for (std::size_t i = 1; i < m.size(); ++i) {
         EXPECT_EQ(m[i].kind, StopReason::Kind::breakpoint);
         EXPECT_EQ(m[i].pc, s.symbol("SysCtlDelay") + kDelayBranch);
         if (m[i].r0 + 1 != m[i - 1].r0) continue;  // a call after the last one ended
         ++turns;
         EXPECT_EQ(m[i].cycles - m[i - 1].cycles, 3u);
         EXPECT_EQ(m[i].instructions - m[i - 1].instructions, 2u);
       }
       EXPECT_GE(turns, m.size() - 3);
     }},
    {"a breakpoint at the delay's return is hit once a call, up to the home screen",
     [](Sessions& s) {
       const std::vector<std::uint32_t> points = {s.symbol("SysCtlDelay") + kDelayReturn,
                                                  s.symbol("homeScreen")};
       for (const std::uint32_t b : points) ASSERT_TRUE(s.session().insertBreakpoint(b));
       for (std::optional<Moment> stop = s.resume(); stop && stop->pc != s.symbol("homeScreen");
            stop = s.continueAsGdb(points)) {
         ASSERT_EQ(stop->kind, StopReason::Kind::breakpoint);
         ASSERT_LT(s.moments().size(), 2000u);
       }
     },
     [](Sessions& s) {
       // Each call returns with its count run down: the whole delay ran.
       std::size_t returns = 0;
       for (const Moment& m : s.moments()) {
         if (m.kind != StopReason::Kind::breakpoint || m.pc != s.symbol("SysCtlDelay") + kDelayReturn)
           continue;
         ++returns;
         EXPECT_EQ(m.r0, 0u);
       }
       EXPECT_GE(returns, 2u);
       EXPECT_EQ(s.moments().back().pc, s.symbol("homeScreen"));
     }},
    {"gdb's steps over a breakpoint in main's loop, with a command typed in between",
     [](Sessions& s) {
       ASSERT_TRUE(s.session().insertBreakpoint(s.symbol("homeScreen")));
       ASSERT_TRUE(s.resume());
       ASSERT_TRUE(s.session().removeBreakpoint(s.symbol("homeScreen")));
       s.runFree(200 * kMs);  // idle: main's passes repeat
       const std::vector<std::uint32_t> points = {
           s.symbol("_ZN5grlib9QueueTakeEPNS_12MessageQueueEPNS_13QueuedMessageE")};
       ASSERT_TRUE(s.session().insertBreakpoint(points[0]));
       ASSERT_TRUE(s.resume());
       s.machine().board().sendSerial("1F7\r");
       for (int stop = 0; stop < 30; ++stop) ASSERT_TRUE(s.continueAsGdb(points));
       ASSERT_TRUE(s.session().removeBreakpoint(points[0]));
       s.runFree(100 * kMs);
     },
     [](Sessions& s) {
       EXPECT_EQ(s.machine().readFloat(s.machine().symbolAddress("freq")), 7.0f);
       for (const Moment& m : s.moments()) EXPECT_NE(m.kind, StopReason::Kind::fault);
     }},
    {"a read watchpoint on the queue main's idle passes read",
     [](Sessions& s) {
       ASSERT_TRUE(s.session().insertBreakpoint(s.symbol("homeScreen")));
       ASSERT_TRUE(s.resume());
       ASSERT_TRUE(s.session().removeBreakpoint(s.symbol("homeScreen")));
       s.runFree(300 * kMs);  // idle: main's passes repeat
       const std::string name = "_ZN5grlib15g_sMessageQueueE";
       const std::uint32_t queue = s.symbol(name);
       const std::uint32_t size = s.machine().symbolSize(name);
       ASSERT_TRUE(s.session().insertWatchpoint(WatchKind::read, queue, size));
       ASSERT_TRUE(s.resume());
       // As gdb goes on from a watchpoint: out, one step, back in, continue.
       for (int hit = 0; hit < 3; ++hit) {
         ASSERT_TRUE(s.session().removeWatchpoint(WatchKind::read, queue, size));
         ASSERT_TRUE(s.resume(ResumeMode::singleStep));
         ASSERT_TRUE(s.session().insertWatchpoint(WatchKind::read, queue, size));
         ASSERT_TRUE(s.resume());
       }
     },
     [](Sessions& s) {
       std::size_t hits = 0;
       for (const Moment& m : s.moments()) hits += m.kind == StopReason::Kind::watchpoint ? 1 : 0;
       EXPECT_EQ(hits, 4u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Sessions, PointsAndShortcuts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace fgsim
