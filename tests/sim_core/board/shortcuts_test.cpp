// fgsim's shortcuts (busy waits fast-forwarded, register loops interpreted by
// the core, SRAM stores through fgsim's TLB fill where this Unicorn has it)
// against Unicorn alone: over a boot, a screen change and a serial command,
// every peripheral access is made at the same time with the same value, and
// the cycle and instruction counts, the panel and the serial output agree.
#include <gtest/gtest.h>

#include <sstream>

#include "core/machine.h"
#include "frontend/script.h"

namespace fgsim {
namespace {

struct Recorded {
  Stats stats;
  std::vector<MmioAccess> accesses;
  std::vector<std::uint16_t> screen;
  std::string answers;
};

// Splash and its delay, the home screen, a touch sample stream, the next
// screen's full redraw and a console command.
const char* const kScreenChangeAndCommand =
    "run 2600\n"
    "touch 55 90\n"
    "touch 275 217\n"
    "run 400\n"
    "type \"1F5\\r\"\n"
    "run 100\n"
    "uart\n"
    "stats\n";

// The idle home screen in runs of 0.29 ms, each ending anywhere in a pass of
// main's loop or in a stretch of them skipped, then a command typed and
// answered in runs of 0.31 ms.
std::string idleInShortRuns() {
  std::string script = "run 3200\n";
  for (int i = 0; i < 400; ++i) script += "run 0.29\n";
  script += "type \"1A2\\r\"\n";
  for (int i = 0; i < 400; ++i) script += "run 0.31\n";
  return script + "uart\nstats\n";
}

Recorded runScript(const std::string& text, bool shortcuts) {
  Machine machine(FGEN_ELF_PATH, MachineOptions{.shortcuts = shortcuts});
  machine.recordMmio(true);
  std::istringstream script(text);
  std::ostringstream answers;
  std::ostringstream errors;
  ScriptRunner runner(machine, answers, errors);
  EXPECT_EQ(runner.run(script, "shortcuts"), kExitOk) << errors.str();
  return Recorded{machine.stats(), machine.mmioRecord(), machine.board().screen(), answers.str()};
}

bool sameAccess(const MmioAccess& a, const MmioAccess& b) {
  return a.time == b.time && a.address == b.address && a.value == b.value && a.size == b.size &&
         a.write == b.write;
}

// The script's run with the shortcuts against the one without.
void expectSameRun(const std::string& script) {
  const Recorded reference = runScript(script, false);
  const Recorded fast = runScript(script, true);
  EXPECT_EQ(fast.stats.cycles, reference.stats.cycles);
  EXPECT_EQ(fast.stats.instructions, reference.stats.instructions);
  EXPECT_EQ(fast.stats.unmodelled, reference.stats.unmodelled);
  EXPECT_EQ(fast.stats.ssiBusyCycles, reference.stats.ssiBusyCycles);
  ASSERT_GT(reference.stats.spiWords, 76800u) << "the run draws at least a whole panel";
  ASSERT_EQ(fast.accesses.size(), reference.accesses.size());
  for (std::size_t i = 0; i < reference.accesses.size(); ++i) {
    const MmioAccess& want = reference.accesses[i];
    const MmioAccess& got = fast.accesses[i];
    ASSERT_TRUE(sameAccess(got, want))
        << "access " << i << ": got " << (got.write ? "write " : "read ") << std::hex << got.address << " = "
        << got.value << " at " << std::dec << got.time << " ps, want " << (want.write ? "write " : "read ")
        << std::hex << want.address << " = " << want.value << " at " << std::dec << want.time << " ps";
  }
  EXPECT_EQ(fast.screen, reference.screen);
  EXPECT_EQ(fast.answers.substr(0, fast.answers.find("stats")),
            reference.answers.substr(0, reference.answers.find("stats")));
}

TEST(Shortcuts, ChangeNoAccessTimeOrValue) { expectSameRun(kScreenChangeAndCommand); }

TEST(Shortcuts, ChangeNoAccessTimeOrValueInShortRuns) { expectSameRun(idleInShortRuns()); }

}  // namespace
}  // namespace fgsim
