// The Machine as a debug target, in-process on the firmware image: what the
// debugger reads has no effect, a halted board's time stands still, the
// debugger's hooks change no cycle count, steps enter interrupt handlers.
#include "core/debug_session.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/thumb_decoder.h"
#include "core/unicorn_cpu.h"
#include "debug/cortex_m4f_registers.h"
#include "sim_support/firmware_fixture.h"

namespace fgsim {
namespace {

constexpr std::uint32_t kUart0Dr = 0x4000C000;
constexpr std::uint32_t kUart0Fr = 0x4000C018;
constexpr std::uint32_t kSsi2Sr = 0x4000A00C;
constexpr Picos kMs = 1'000'000'000;

// Resumes until the target stops, for at most `limit` of emulated time.
std::optional<StopReason> runToStop(Machine& machine, DebugSession& session, Picos limit = 10'000 * kMs) {
  const Picos end = machine.now() + limit;
  while (machine.now() < end) {
    if (auto stop = session.resume(ResumeMode::continueRun)) return stop;
  }
  return std::nullopt;
}

std::uint32_t pc(DebugSession& session) {
  std::uint64_t value = 0;
  EXPECT_TRUE(session.readRegister(cortex_m4f::kPc, value));
  return static_cast<std::uint32_t>(value);
}

std::uint32_t word(DebugSession& session, std::uint32_t address) {
  std::array<std::uint8_t, 4> bytes{};
  EXPECT_TRUE(session.readMemory(address, bytes));
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string string(DebugSession& session, std::uint32_t address) {
  std::string text;
  for (std::uint8_t c = 1; text.size() < 64;) {
    EXPECT_TRUE(session.readMemory(address + static_cast<std::uint32_t>(text.size()), {&c, 1}));
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

class DebugSessionTest : public FirmwareTest {
 protected:
  // At homeScreen's entry: the board is booted.
  void boot(DebugSession& session) {
    ASSERT_TRUE(session.insertBreakpoint(machine().symbolAddress("homeScreen")));
    const auto stop = runToStop(machine(), session);
    ASSERT_TRUE(stop && stop->kind == StopReason::Kind::breakpoint);
    ASSERT_EQ(pc(session), machine().symbolAddress("homeScreen"));
    ASSERT_TRUE(session.removeBreakpoint(machine().symbolAddress("homeScreen")));
  }
};

TEST_F(DebugSessionTest, PeripheralReadsTakeNothingFromTheChip) {
  DebugSession session(machine(), {});
  boot(session);
  board().sendSerial("1F7\r");
  ASSERT_TRUE(session.insertBreakpoint(machine().symbolAddress("UART0_Handler")));
  ASSERT_TRUE(runToStop(machine(), session));
  ASSERT_EQ(pc(session), machine().symbolAddress("UART0_Handler"));
  // The first character waits in the receive FIFO; reading DR and the flags again and again leaves it there.
  const std::uint32_t flags = word(session, kUart0Fr);
  const std::uint32_t ssiStatus = word(session, kSsi2Sr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(word(session, kUart0Dr) & 0xFF, '1');
    EXPECT_EQ(word(session, kUart0Fr), flags);
    EXPECT_EQ(word(session, kSsi2Sr), ssiStatus);
  }
  ASSERT_TRUE(session.removeBreakpoint(machine().symbolAddress("UART0_Handler")));
  ASSERT_TRUE(session.insertBreakpoint(machine().symbolAddress("processString")));
  ASSERT_TRUE(runToStop(machine(), session));
  // Back from processString, the line it took is in the command buffer.
  std::uint64_t returnAddress = 0;
  ASSERT_TRUE(session.readRegister(cortex_m4f::kLr, returnAddress));
  ASSERT_TRUE(session.removeBreakpoint(machine().symbolAddress("processString")));
  ASSERT_TRUE(session.insertBreakpoint(static_cast<std::uint32_t>(returnAddress & ~1u)));
  ASSERT_TRUE(runToStop(machine(), session));
  EXPECT_EQ(string(session, word(session, machine().symbolAddress("input_str"))), "1F7");
  EXPECT_EQ(machine().readFloat(machine().symbolAddress("freq")), 7.0f);
}

TEST_F(DebugSessionTest, HaltedBoardsTimeStandsStill) {
  DebugSession session(machine(), [](const std::string&) { return MonitorAnswer{"answered\n"}; });
  boot(session);
  const Picos at = machine().now();
  const Stats before = machine().stats();
  std::uint64_t value = 0;
  for (int n = 0; n < cortex_m4f::kRegisterCount; ++n) EXPECT_TRUE(session.readRegister(n, value));
  std::array<std::uint8_t, 64> bytes{};
  EXPECT_TRUE(session.readMemory(kUart0Dr, bytes));
  EXPECT_TRUE(session.readMemory(machine().symbolAddress("freq"), bytes));
  EXPECT_TRUE(session.writeMemory(machine().symbolAddress("freqCh2"), std::span(bytes).first(4)));
  EXPECT_TRUE(session.insertWatchpoint(WatchKind::access, kSsi2Sr, 4));
  EXPECT_TRUE(session.removeWatchpoint(WatchKind::access, kSsi2Sr, 4));
  EXPECT_EQ(session.monitor("stats"), (MonitorAnswer{"answered\n", true}));
  // An interrupt asked for before a resume stops it before anything runs.
  session.requestInterrupt();
  const auto stop = session.resume(ResumeMode::continueRun);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopReason::Kind::interrupted);
  EXPECT_EQ(machine().now(), at);
  EXPECT_EQ(machine().stats().cycles, before.cycles);
  EXPECT_EQ(machine().stats().instructions, before.instructions);
  EXPECT_EQ(machine().stats().spiWords, before.spiWords);
}

// The shortcuts are off and hooks see every instruction while points exist; a
// point never hit must leave the run exactly as it is without a debugger, run
// in the same slices (a stop at a slice's end costs the branch cycle again).
TEST_F(DebugSessionTest, PointsNeverHitChangeNoCycleCount) {
  constexpr Picos kUntil = 300 * kMs;
  Machine plain(FGEN_ELF_PATH);
  while (plain.now() < kUntil) plain.runUntil(plain.now() + DebugSession::kDefaultSlice);
  DebugSession session(machine(), {});
  ASSERT_TRUE(session.insertBreakpoint(machine().symbolAddress("processString")));
  // SRAM's last words: above the heap and the stack, never written.
  ASSERT_TRUE(session.insertWatchpoint(WatchKind::write, kSramBase + kSramSize - 16, 16));
  while (machine().now() < kUntil) ASSERT_FALSE(session.resume(ResumeMode::continueRun));
  EXPECT_EQ(machine().now(), plain.now());
  EXPECT_EQ(machine().stats().cycles, plain.stats().cycles);
  EXPECT_EQ(machine().stats().instructions, plain.stats().instructions);
  EXPECT_EQ(machine().stats().spiWords, plain.stats().spiWords);
}

// Each stop's cycle count, over a session of breakpoints, steps and a watchpoint.
std::vector<std::uint64_t> sessionCycles() {
  Machine machine(FGEN_ELF_PATH);
  DebugSession session(machine, {});
  std::vector<std::uint64_t> cycles;
  session.insertBreakpoint(machine.symbolAddress("homeScreen"));
  runToStop(machine, session);
  cycles.push_back(machine.stats().cycles);
  session.removeBreakpoint(machine.symbolAddress("homeScreen"));
  for (int i = 0; i < 20; ++i) {
    session.resume(ResumeMode::singleStep);
    cycles.push_back(machine.stats().cycles);
  }
  session.insertWatchpoint(WatchKind::write, machine.symbolAddress("ampCh2"), 4);
  machine.board().sendSerial("2A1.5\r");
  runToStop(machine, session);
  cycles.push_back(machine.stats().cycles);
  return cycles;
}

TEST(DebugSessionRepeat, TheSameSessionGivesTheSameCycleCounts) {
  const auto first = sessionCycles();
  EXPECT_EQ(first.size(), 22u);
  EXPECT_EQ(sessionCycles(), first);
}

TEST_F(DebugSessionTest, StepsIntoAnInterruptHandler) {
  DebugSession session(machine(), {});
  boot(session);
  board().sendSerial("1");
  const std::uint32_t handler = machine().symbolAddress("UART0_Handler");
  const std::uint64_t entered = machine().stats().irqEntries["UART0_Handler"];
  std::uint32_t before = 0;
  for (int step = 0; step < 200'000 && pc(session) != handler; ++step) {
    before = pc(session);
    const auto stop = session.resume(ResumeMode::singleStep);
    ASSERT_TRUE(stop);
    ASSERT_EQ(stop->kind, StopReason::Kind::stepped);
  }
  ASSERT_EQ(pc(session), handler);
  EXPECT_NE(before, handler);
  // Stopped at its first instruction: entered, nothing of it run yet.
  EXPECT_EQ(machine().stats().irqEntries["UART0_Handler"], entered + 1);
  std::uint64_t lr = 0;
  ASSERT_TRUE(session.readRegister(cortex_m4f::kLr, lr));
  EXPECT_EQ(lr & 0xFFFFFFF0u, 0xFFFFFFF0u);
}

// An IT in GrRectFill whose conditional instructions run on into the next
// 4 KiB page of flash, where the engine starts a new translated block: where
// it is (0 when there is none), how many instructions it makes conditional
// and the instruction after them.
struct ItAcrossAPage {
  std::uint32_t it = 0;
  std::uint32_t after = 0;
  unsigned conditional = 0;
};

ItAcrossAPage itAcrossAPage(const Machine& machine, DebugSession& session) {
  const std::string fill = "_Z10GrRectFillPK8tContextPK10tRectangle";
  const std::uint32_t end = machine.symbolAddress(fill) + machine.symbolSize(fill);
  const auto halfword = [&](std::uint32_t at) {
    std::array<std::uint8_t, 2> bytes{};
    EXPECT_TRUE(session.readMemory(at, bytes));
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  };
  constexpr std::uint32_t kPage = 4096;
  for (std::uint32_t at = machine.symbolAddress(fill); at < end;) {
    const std::uint16_t first = halfword(at);
    std::uint32_t after = at + 2;
    for (unsigned n = itLength(first); n > 0; --n) after += isWide(halfword(after)) ? 4 : 2;
    if (itLength(first) > 0 && at / kPage != (after - 2) / kPage) return {at, after, itLength(first)};
    at += isWide(first) ? 4 : 2;
  }
  return {};
}

// What one step did: where it stopped, the cycles and instructions it counted.
struct Step {
  std::uint32_t pc;
  std::uint64_t cycles;
  std::uint64_t instructions;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "pc " << s.pc << " cycles " << s.cycles << " instructions " << s.instructions;
}

// The engine stops the CPU inside no IT block; the step from the IT stops
// after its conditional instructions, each counted, whether every
// instruction is hooked (a register-block watchpoint) or only the next one.
TEST(DebugSessionIt, AStepFromAnItAcrossAPageEndStopsAfterItsBlock) {
  std::vector<Step> steps;
  for (const bool everyInstruction : {false, true}) {
    SCOPED_TRACE(everyInstruction ? "every instruction hooked" : "the next instruction hooked");
    Machine machine(FGEN_ELF_PATH);
    DebugSession session(machine, {});
    const ItAcrossAPage code = itAcrossAPage(machine, session);
    ASSERT_NE(code.it, 0u) << "no IT across a page in GrRectFill: the case is gone from the image";
    ASSERT_TRUE(session.insertBreakpoint(code.it));
    const auto hit = runToStop(machine, session);
    ASSERT_TRUE(hit && hit->kind == StopReason::Kind::breakpoint);
    ASSERT_TRUE(session.removeBreakpoint(code.it));
    if (everyInstruction) {
      ASSERT_TRUE(session.insertWatchpoint(WatchKind::write, kUart0Dr, 4));
    }
    const Stats before = machine.stats();
    const auto stop = session.resume(ResumeMode::singleStep);
    ASSERT_TRUE(stop && stop->kind == StopReason::Kind::stepped);
    const Stats after = machine.stats();
    EXPECT_EQ(pc(session), code.after);
    EXPECT_EQ(after.instructions - before.instructions, 1 + code.conditional);
    steps.push_back({pc(session), after.cycles - before.cycles, after.instructions - before.instructions});
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], steps[0]);
}

// Code translated while no point existed is translated again when one is set.
TEST_F(DebugSessionTest, BreakpointOnCodeThatRanBeforeIsHit) {
  DebugSession session(machine(), {});
  while (machine().now() < 500 * kMs) ASSERT_FALSE(session.resume(ResumeMode::continueRun));
  const std::uint32_t handler = machine().symbolAddress("TouchScreenIntHandler");
  const std::uint64_t entered = machine().stats().irqEntries["TouchScreenIntHandler"];
  ASSERT_GT(entered, 0u);
  ASSERT_TRUE(session.insertBreakpoint(handler));
  const auto stop = runToStop(machine(), session, 100 * kMs);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopReason::Kind::breakpoint);
  EXPECT_EQ(pc(session), handler);
  EXPECT_EQ(machine().stats().irqEntries["TouchScreenIntHandler"], entered + 1);
}

TEST_F(DebugSessionTest, WatchpointStopsBeforeTheStoreWithNothingOfItDone) {
  DebugSession session(machine(), {});
  boot(session);
  const std::uint32_t amp = machine().symbolAddress("ampCh2");
  ASSERT_TRUE(session.insertWatchpoint(WatchKind::write, amp, 4));
  board().sendSerial("2A1.5\r");
  const auto stop = runToStop(machine(), session);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, StopReason::Kind::watchpoint);
  EXPECT_EQ(stop->watchAddress, amp);
  EXPECT_EQ(machine().readFloat(amp), 1.0f);
  // Run on, the store happens.
  ASSERT_TRUE(session.removeWatchpoint(WatchKind::write, amp, 4));
  const auto stepped = session.resume(ResumeMode::singleStep);
  ASSERT_TRUE(stepped);
  EXPECT_EQ(machine().readFloat(amp), 1.5f);
}

}  // namespace
}  // namespace fgsim
