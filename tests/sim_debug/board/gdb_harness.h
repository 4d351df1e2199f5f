// Programs under test started and watched as a user's shell would, each
// bounded in time, and build/fgsim --headless --gdb 0 driven by the real
// gdb-multiarch in batch mode against the firmware image: what the
// debugger's board tests share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sim_support/command_output.h"

namespace fgsim {

constexpr auto kTimeout = std::chrono::seconds(120);

// Under AddressSanitizer (make sanitize) fgsim runs several times slower, and
// freed memory waits in its quarantine, so resident memory does not show what
// is freed: timing and memory bounds do not hold there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Starts `argv` with standard output and error into `output` and standard
// input from `input`; 0 (and a test failure) when it cannot start.
pid_t spawn(std::vector<std::string> argv, const std::string& output, const std::string& input = "/dev/null");

// The exit status of `pid` once it ends by `deadline` (-1: ended by a signal);
// killed (and nullopt) after it. `eachTurn` runs between the checks, every 10 ms.
std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                             const std::function<void()>& eachTurn = {});

// The host CPU time `pid` has used so far: fgsim's grows only while the board runs.
std::chrono::milliseconds cpuTime(pid_t pid);

// Waits (up to `deadline`) for "fgsim: gdb server on localhost:N" in the file `output`; 0 when it did not
// come.
int announcedPort(const std::string& output, std::chrono::steady_clock::time_point deadline);

// A fresh folder of this test's own, under the test temporary folder (other
// checkouts may run the same tests at the same time).
std::string freshFolder();

struct Session {
  std::string gdbOutput;
  std::string fgsimOutput;
  std::optional<int> gdbExit;
  std::optional<int> fgsimExit;
};

// fgsim on a free port (`extraArgs` after --gdb 0), then gdb-multiarch on the
// ELF with `commands` after `target remote`; "@FGSIM_PID@" in `commands`
// becomes fgsim's process id. Everything killed after `timeout`.
// `whileGdbRuns` sees both process ids every 10 ms. `elf`: another image than
// the firmware's; `gdbFile`: the one gdb reads, when not `elf`.
Session debug(std::string commands, std::chrono::seconds timeout = kTimeout,
              const std::function<void(pid_t gdb, pid_t fgsim)>& whileGdbRuns = {},
              const std::vector<std::string>& extraArgs = {}, const std::string& elf = FGEN_ELF_PATH,
              const std::string& gdbFile = {});

// For debug()'s `whileGdbRuns`: what a terminal's Ctrl-C does (SIGINT to gdb,
// which sends the interrupt byte), once fgsim has used `cpu` of host CPU time
// after each of `started` appeared (gdb makes each file just before a
// continue, so the run that follows is the one interrupted).
class InterruptEachRun {
 public:
  explicit InterruptEachRun(std::vector<std::string> started) : started_(std::move(started)) {}
  void operator()(pid_t gdb, pid_t fgsim);
  std::size_t interrupts() const { return interrupts_; }

 private:
  static constexpr std::chrono::milliseconds kCpu{kSanitizedBuild ? 4000 : 500};
  std::vector<std::string> started_;
  std::size_t interrupts_ = 0;
  std::optional<std::chrono::milliseconds> before_;  // fgsim's CPU time once the run was under way
};

// The lines of `text` matching `patterns` in full, in this order.
void expectInOrder(const std::string& text, std::initializer_list<const char*> patterns);

}  // namespace fgsim
