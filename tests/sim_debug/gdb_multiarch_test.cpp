// The real gdb-multiarch in batch mode against the server and the fake CPU:
// the target description accepted, registers, memory, breakpoints, watchpoints,
// stepping, monitor output and detach as a developer sees them.
#include "sim_debug/gdb_multiarch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "debug/cortex_m4f_registers.h"
#include "debug/gdb_server.h"
#include "sim_debug/tiny_cpu.h"

extern char** environ;

namespace fgsim {
namespace {

constexpr auto kGdbTimeout = std::chrono::seconds(60);

struct GdbRun {
  std::string output;  // gdb's standard output and error
  std::optional<GdbServer::SessionEnd> sessionEnd;
  int exitStatus = -1;
};

// Runs gdb-multiarch --batch on `commands` (after `target remote`), serving it
// from this thread until gdb exits; killed after kGdbTimeout. `eachTurn` sees
// the server and gdb's process id after every server turn.
GdbRun runGdb(DebugTarget& target, const std::string& commands,
              const std::function<void(const GdbServer&, pid_t)>& eachTurn = {}) {
  GdbRun run;
  std::string why;
  auto server = GdbServer::listen(target, 0, why);
  if (!server) {
    ADD_FAILURE() << why;
    return run;
  }
  const std::filesystem::path dir = ::testing::TempDir();
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::filesystem::path script = dir / ("gdb_" + name + ".gdb");
  const std::filesystem::path output = dir / ("gdb_" + name + ".out");
  std::ofstream(script) << "set pagination off\nset confirm off\nset width 0\n"
                        << "target remote 127.0.0.1:" << server->port() << "\n"
                        << commands;

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  const std::string scriptPath = script.string();
  std::vector<char*> argv = {const_cast<char*>("gdb-multiarch"),    const_cast<char*>("-nx"),
                             const_cast<char*>("--batch"),          const_cast<char*>("-x"),
                             const_cast<char*>(scriptPath.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "gdb-multiarch", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start gdb-multiarch: " << std::strerror(spawned);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + kGdbTimeout;
  for (;;) {
    if (auto ended = server->service(20)) run.sessionEnd = ended;
    if (eachTurn) eachTurn(*server, pid);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "gdb-multiarch did not finish within " << kGdbTimeout.count() << " s";
      break;
    }
  }
  std::ifstream in(output);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class GdbMultiarch : public NeedsGdbMultiarch {
 protected:
  TinyCpu cpu_;
};

// Lines of `text` that match `pattern` in full, for messages.
bool hasLine(const std::string& text, const std::string& pattern) {
  std::istringstream lines(text);
  const std::regex wanted(pattern);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, wanted)) return true;
  }
  return false;
}

void expectLines(const GdbRun& run, std::initializer_list<const char*> patterns) {
  for (const char* pattern : patterns) EXPECT_TRUE(hasLine(run.output, pattern)) << "no line " << pattern;
  EXPECT_EQ(run.sessionEnd, GdbServer::SessionEnd::detached);
  EXPECT_EQ(run.exitStatus, 0);
  if (::testing::Test::HasFailure()) std::cout << "gdb-multiarch said:\n" << run.output;
}

TEST_F(GdbMultiarch, SeesTheCortexM4FRegistersAndReadsAndWritesMemory) {
  const GdbRun run = runGdb(cpu_, R"(info registers
set var $s1 = 2.5
printf "s1=%f fpscr=%#x\n", $s1, $fpscr
info registers d0
x/2xw 0
x/3i $pc
set var *(int*)0x20000008 = 0x1234
x/xw 0x20000008
detach
)");
  expectLines(run, {
                       R"(pc +0x8 +0x8)",
                       R"(sp +0x20000400 +0x20000400)",
                       R"(xpsr +0x1000000 +16777216)",
                       R"(msp +0x20000400 +\d+)",
                       R"(psp +0x0 +0)",
                       R"(primask +0x0 +0)",
                       R"(basepri +0x0 +0)",
                       R"(faultmask +0x0 +0)",
                       R"(control +0x0 +0)",
                       R"(fpscr +0x0 +0)",
                       // s1 is the high word of d0.
                       R"(s1=2.500000 fpscr=0)",
                       R"(d0 +8 +\(raw 0x4020000000000000\))",
                       "0x0:\t0x20000400\t0x00000009",
                       R"(=> 0x8:\tmovs\tr0, #0)",
                       R"(   0xc:\tlsls\tr1, r1, #24)",
                       "0x20000008:\t0x00001234",
                   });
  std::uint64_t d0 = 0;
  ASSERT_TRUE(cpu_.readRegister(cortex_m4f::kD0, d0));
  EXPECT_EQ(d0, 0x4020000000000000ull);
}

TEST_F(GdbMultiarch, BreaksWatchesStepsAndResetsThroughMonitor) {
  // gdb keeps its register cache across a monitor command; the hook makes it read the reset PC.
  const GdbRun run = runGdb(cpu_, R"(define hookpost-monitor
maintenance flush register-cache
end
break *0x12
continue
printf "r0=%d\n", $r0
continue
printf "r0=%d\n", $r0
delete
watch *(int*)0x20000004
continue
printf "after write pc=%#x\n", $pc
delete
rwatch *(int*)0x20000008
continue
printf "after read pc=%#x\n", $pc
delete
stepi
printf "stepped pc=%#x\n", $pc
stepi
printf "stepped pc=%#x\n", $pc
monitor stats
monitor reset
printf "reset pc=%#x\n", $pc
detach
)");
  expectLines(run, {
                       R"(Breakpoint 1, 0x00000012 in \?\? \(\))",
                       "r0=1",
                       "r0=2",
                       R"(Hardware watchpoint 2: \*\(int\*\)0x20000004)",
                       "Old value = 2",
                       "New value = 3",
                       // gdb steps over the store it was stopped before.
                       "after write pc=0x12",
                       R"(Hardware read watchpoint 3: \*\(int\*\)0x20000008)",
                       "Value = 0",
                       "after read pc=0x14",
                       "stepped pc=0xe",
                       "stepped pc=0x10",
                       // 5 to the first break, a turn of 4, 3 to the store, the store
                       // stepped over, the load stepped over, the branch, the add.
                       "instructions=16",
                       "reset pc=0x8",
                       R"(\[Inferior 1 \(Remote target\) detached\])",
                   });
}

TEST_F(GdbMultiarch, CtrlCInterruptsAFreeRun) {
  bool interrupted = false;
  const GdbRun run = runGdb(cpu_, R"(continue
printf "interrupted in the loop: %d\n", $pc >= 0xe && $pc <= 0x14
detach
)",
                            [&](const GdbServer& server, pid_t gdb) {
                              // What a terminal's Ctrl-C does: SIGINT to gdb, which sends the interrupt byte.
                              if (!interrupted && server.targetRunning() && cpu_.slices() >= 20) {
                                ::kill(gdb, SIGINT);
                                interrupted = true;
                              }
                            });
  EXPECT_TRUE(interrupted);
  expectLines(run, {
                       R"(Program received signal SIGINT, Interrupt\.)",
                       "interrupted in the loop: 1",
                   });
}

}  // namespace
}  // namespace fgsim
