// fgsim's speed, two measures; a benchmark: it reports, and fails only when a
// run does not end as it must or a run's counts differ. A shared machine
// slows single runs, so each run is printed, then the median and the best.
//
//   fgsim_bench FIRMWARE.elf TOUR.fgs [RUNS]
//     The boot and the bundled tour on a fresh board each run: emulated cycles
//     per wall second and the ratio to the real chip (screenshots land in the
//     current directory).
//   fgsim_bench --loop LOOP.elf START.elf [PAIRS]
//     A loop image that touches no peripheral and ends at a semihosting exit
//     (bkpt 0xAB): fgsim's instructions and cycles per wall second from reset
//     to that breakpoint. With qemu-system-arm on the PATH, QEMU's lm3s6965evb
//     in its deterministic mode (-icount shift=0) runs the same image, in
//     pairs with fgsim, one after the other; QEMU's time is its whole process
//     less that of START.elf (the same image ending at once): its start-up.
//   fgsim_bench --idle FGSIM FIRMWARE.elf [SECONDS]
//     fgsim in real time, left alone on the home screen and on channel 1's
//     waveform screen (from a snapshot made on the way there by touch), with
//     its console on a pty (no window) and in a window on a virtual display
//     (Xvfb; those rows are skipped where none starts): the share of one core
//     its process uses over SECONDS (default 6) after the splash (4 s), from
//     its CPU time.
//   fgsim_bench --debugger FIRMWARE.elf [ROUNDS]
//     Under the debug session (no gdb: its target interface, in process): a
//     continue from reset to a breakpoint at homeScreen against the same run
//     without a debugger, and 3 emulated seconds with a breakpoint that is
//     never hit (at FaultISR) and with an SRAM write watchpoint never hit
//     against them with none; the five in turn ROUNDS times (default 5),
//     wall-time ratios of the medians.
//
// Each measure ends with a line "fgsim_bench: table: WHAT | FIGURE | PEER"
// that `make bench` gathers into one table.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/debug_session.h"
#include "core/machine.h"
#include "core/snapshot.h"
#include "frontend/script.h"

namespace {

struct Timed {
  fgsim::Stats stats;
  double emulated = 0;  // seconds
  double wall = 0;      // seconds
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int tourBench(const char* firmware, const char* tourPath, int runs) {
  std::vector<Timed> timed;
  for (int run = 0; run < runs; ++run) {
    std::ifstream tour(tourPath);
    if (!tour) {
      std::fprintf(stderr, "fgsim_bench: %s: cannot open tour\n", tourPath);
      return 2;
    }
    fgsim::Machine machine(firmware);
    std::ostringstream answers;
    std::ostringstream errors;
    fgsim::ScriptRunner runner(machine, answers, errors);
    const auto start = std::chrono::steady_clock::now();
    const int status = runner.run(tour, tourPath);
    const double wall = secondsSince(start);
    if (status != fgsim::kExitOk) {
      std::fprintf(stderr, "fgsim_bench: tour failed:\n%s", errors.str().c_str());
      return status;
    }
    Timed t{machine.stats(), static_cast<double>(machine.now()) / 1e12, wall};
    std::printf(
        "fgsim_bench: run %d: emulated %.3f s (%llu cycles, %llu instructions) in %.3f s wall: %.1f M/s\n",
        run + 1, t.emulated, static_cast<unsigned long long>(t.stats.cycles),
        static_cast<unsigned long long>(t.stats.instructions), wall,
        static_cast<double>(t.stats.cycles) / wall / 1e6);
    if (!timed.empty() &&
        (t.stats.cycles != timed[0].stats.cycles || t.stats.instructions != timed[0].stats.instructions)) {
      std::fprintf(stderr,
                   "fgsim_bench: run %d counted differently from run 1: the board is not deterministic\n",
                   run + 1);
      return 1;
    }
    timed.push_back(t);
  }
  std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.wall < b.wall; });
  const auto report = [](const char* what, const Timed& t) {
    std::printf("fgsim_bench: %s: %.1f M emulated cycles per wall second, %.1f x real time (%.3f s wall)\n",
                what, static_cast<double>(t.stats.cycles) / t.wall / 1e6, t.emulated / t.wall, t.wall);
  };
  report("median", timed[timed.size() / 2]);
  report("best", timed.front());
  const Timed& median = timed[timed.size() / 2];
  std::printf("fgsim_bench: table: tour (median of %d) | %.1f x real time | -\n", runs,
              median.emulated / median.wall);
  return 0;
}

struct LoopRun {
  std::uint64_t cycles = 0;
  std::uint64_t instructions = 0;
  double wall = 0;  // seconds, from reset to the breakpoint
};

// fgsim from reset to the loop's closing semihosting exit, which ends the run with status 0.
std::optional<LoopRun> fgsimLoop(const char* image) {
  fgsim::Machine machine(image);
  const auto start = std::chrono::steady_clock::now();
  constexpr unsigned kLimitSeconds = 1000;  // emulated; the loop takes about 43
  const bool ran = machine.runFor(kLimitSeconds * fgsim::kPicosPerSecond);
  const double wall = secondsSince(start);
  if (ran) {
    std::fprintf(stderr, "fgsim_bench: %s reached no breakpoint in %u emulated seconds\n", image,
                 kLimitSeconds);
    return std::nullopt;
  }
  if (machine.exitCode() != 0) {
    std::fprintf(stderr, "fgsim_bench: %s did not exit with status 0 at its breakpoint:\n%s", image,
                 machine.faultReport().c_str());
    return std::nullopt;
  }
  const fgsim::Stats stats = machine.stats();
  return LoopRun{stats.cycles, stats.instructions, wall};
}

// Starts `args` (looked up on the PATH) with its output thrown away; the
// posix_spawn error, 0 when it started.
int spawnQuiet(std::vector<std::string> args, pid_t& pid) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned;
}

// QEMU's lm3s6965evb on `image` in its deterministic mode: the wall seconds of
// the process, or none when qemu-system-arm is not installed. A QEMU that does
// not exit cleanly ends the bench.
std::optional<double> qemuLoop(const char* image) {
  const std::vector<std::string> args = {"qemu-system-arm",
                                         "-M",
                                         "lm3s6965evb",
                                         "-nographic",
                                         "-monitor",
                                         "none",
                                         "-serial",
                                         "none",
                                         "-semihosting-config",
                                         "enable=on,target=native",
                                         "-icount",
                                         "shift=0",
                                         "-kernel",
                                         image};
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = spawnQuiet(args, pid);
  if (spawned == ENOENT) return std::nullopt;
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fgsim_bench: qemu-system-arm on %s did not exit cleanly\n", image);
    std::exit(1);
  }
  return secondsSince(start);
}

int loopBench(const char* image, const char* startImage, int pairs) {
  std::vector<double> fgsimWall;
  std::vector<double> qemuWall;
  std::vector<double> ratios;
  LoopRun first;
  bool qemu = true;
  for (int pair = 0; pair < pairs; ++pair) {
    const std::optional<LoopRun> run = fgsimLoop(image);
    if (!run) return 1;
    if (pair == 0) first = *run;
    if (run->cycles != first.cycles || run->instructions != first.instructions) {
      std::fprintf(stderr, "fgsim_bench: loop run %d counted differently from run 1\n", pair + 1);
      return 1;
    }
    fgsimWall.push_back(run->wall);
    std::printf(
        "fgsim_bench: loop %d: %llu instructions, %llu cycles: fgsim %.3f s, %.1f M instructions/s, %.1f M "
        "cycles/s",
        pair + 1, static_cast<unsigned long long>(run->instructions),
        static_cast<unsigned long long>(run->cycles), run->wall, run->instructions / run->wall / 1e6,
        run->cycles / run->wall / 1e6);
    if (qemu) {
      const std::optional<double> startUp = qemuLoop(startImage);
      const std::optional<double> whole = startUp ? qemuLoop(image) : std::nullopt;
      qemu = whole.has_value();
      if (qemu) {
        const double wall = *whole - *startUp;
        qemuWall.push_back(wall);
        ratios.push_back(wall / run->wall);
        std::printf("; QEMU icount %.3f s (%.3f s start-up less), %.1f M instructions/s; fgsim/QEMU %.2f",
                    wall, *startUp, run->instructions / wall / 1e6, wall / run->wall);
      }
    }
    std::printf("\n");
  }
  const double instructions = static_cast<double>(first.instructions);
  const double cycles = static_cast<double>(first.cycles);
  const double fgsimMedian = median(fgsimWall);
  const double fgsimBest = *std::min_element(fgsimWall.begin(), fgsimWall.end());
  std::printf("fgsim_bench: loop median: fgsim %.1f M instructions/s, %.1f M cycles/s\n",
              instructions / fgsimMedian / 1e6, cycles / fgsimMedian / 1e6);
  std::printf("fgsim_bench: loop best: fgsim %.1f M instructions/s, %.1f M cycles/s\n",
              instructions / fgsimBest / 1e6, cycles / fgsimBest / 1e6);
  const std::string name = std::strrchr(image, '/') ? std::strrchr(image, '/') + 1 : image;
  if (!qemu) {
    std::printf("fgsim_bench: qemu-system-arm not installed: no comparison (README: make bench)\n");
    std::printf("fgsim_bench: table: loop %s | %.0f M instructions/s | QEMU not installed\n", name.c_str(),
                instructions / fgsimMedian / 1e6);
    return 0;
  }
  std::printf(
      "fgsim_bench: loop median: QEMU icount %.1f M instructions/s; fgsim/QEMU speed %.2f (pairs: %.2f to "
      "%.2f)\n",
      instructions / median(qemuWall) / 1e6, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  std::printf("fgsim_bench: table: loop %s | %.0f M instructions/s | QEMU icount %.0f M/s: fgsim %.2f x\n",
              name.c_str(), instructions / fgsimMedian / 1e6, instructions / median(qemuWall) / 1e6,
              median(ratios));
  return 0;
}

// The CPU seconds process `pid` has used so far (user and system), from /proc.
std::optional<double> cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');  // the command may hold spaces
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // Fields 3.. follow the command; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stoull(field);
    if (n == 15) system = std::stoull(field);
  }
  if (!fields) return std::nullopt;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The board of the waveform rows: channel 1's waveform screen, reached by
// touch from the home screen (NEXT three times), kept as a snapshot file.
// Empty when the firmware did not get there.
std::string waveformSnapshot(const char* firmware) {
  static const char* const kScript =
      "run 3500\n"
      "touch 275 217\nrun 500\n"
      "touch 275 217\nrun 500\n"
      "touch 275 217\nrun 800\n";
  fgsim::Machine machine(firmware);
  std::istringstream script(kScript);
  std::ostringstream answers;
  std::ostringstream errors;
  fgsim::ScriptRunner runner(machine, answers, errors);
  if (runner.run(script, "<waveform>") != fgsim::kExitOk) {
    std::fprintf(stderr, "fgsim_bench: the way to the waveform screen failed:\n%s", errors.str().c_str());
    return {};
  }
  if ((machine.read32(machine.symbolAddress("screenChar")) & 0xFF) != 'd') {
    std::fprintf(stderr, "fgsim_bench: three NEXT taps did not reach the channel-1 waveform screen\n");
    return {};
  }
  char path[] = "/tmp/fgsim_bench_waveform_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    std::fprintf(stderr, "fgsim_bench: cannot create a snapshot file in /tmp: %s\n", std::strerror(errno));
    return {};
  }
  close(fd);
  fgsim::writeSnapshotFile(path, machine.snapshot());
  return path;
}

// A display server for the window rows: Xvfb on a free display, which it
// names on a pipe once it listens. Stopped with the bench's measure.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {
        const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>("1"),
        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        const_cast<char*>("-screen"),
        const_cast<char*>("0"),         const_cast<char*>("800x600x24"), nullptr};
    const bool started = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (!started) {
      pid_ = 0;
      close(ends[0]);
      return;
    }
    // The display number and a newline, or the end of the pipe when it could not start.
    std::string number;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", or empty when no display server runs.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// The environment of a measured fgsim: this one without a display, plus
// DISPLAY=`display` when one is given.
std::vector<std::string> environmentWith(const std::string& display) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string variable = *v;
    const std::string name = variable.substr(0, variable.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER")
      variables.push_back(variable);
  }
  if (!display.empty()) variables.push_back("DISPLAY=" + display);
  return variables;
}

// fgsim with `args` in real time, left alone for its splash (4 s; a restored
// snapshot has it behind) and then `seconds`: the share of one core it used
// then, in percent; none when it ended early.
std::optional<double> idleShare(std::vector<std::string> args, const std::vector<std::string>& environment,
                                int seconds) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "fgsim_bench: cannot start %s: %s\n", argv[0], std::strerror(spawned));
    return std::nullopt;
  }
  constexpr unsigned kSplashSeconds = 4;
  sleep(kSplashSeconds);
  const std::optional<double> before = cpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  sleep(static_cast<unsigned>(seconds));
  const std::optional<double> after = cpuSeconds(pid);
  const double wall = secondsSince(start);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!before || !after) {
    std::fprintf(stderr, "fgsim_bench: %s ended before the idle measure\n", argv[0]);
    return std::nullopt;
  }
  return 100.0 * (*after - *before) / wall;
}

int idleBench(const char* fgsim, const char* firmware, int seconds) {
  const std::string snapshot = waveformSnapshot(firmware);
  if (snapshot.empty()) return 1;
  struct Row {
    const char* screen;
    bool window;
  };
  const Row rows[] = {{"home", false}, {"waveform", false}, {"home", true}, {"waveform", true}};
  const VirtualDisplay display;
  if (display.name().empty())
    std::printf("fgsim_bench: no display server (Xvfb) could start: the window rows are skipped\n");
  int status = 0;
  for (const Row& row : rows) {
    const char* mode = row.window ? "window" : "pty";
    if (row.window && display.name().empty()) {
      std::printf("fgsim_bench: table: idle %s screen (%s) | skipped: no display server | -\n", row.screen,
                  mode);
      continue;
    }
    std::vector<std::string> args = {fgsim, firmware};
    if (!row.window) args.insert(args.end(), {"--uart", "pty"});
    if (std::strcmp(row.screen, "waveform") == 0) args.insert(args.end(), {"--snapshot-in", snapshot});
    const std::optional<double> share =
        idleShare(args, environmentWith(row.window ? display.name() : std::string()), seconds);
    if (!share) {
      status = 1;
      continue;
    }
    std::printf("fgsim_bench: idle %s screen, %s: %.1f %% of a core over %d s\n", row.screen, mode, *share,
                seconds);
    std::printf("fgsim_bench: table: idle %s screen (%s) | %.1f %% of a core | -\n", row.screen, mode,
                *share);
  }
  std::remove(snapshot.c_str());
  return status;
}

// Wall seconds of `work` on a fresh board.
template <typename Work>
double timed(const char* firmware, Work work) {
  fgsim::Machine machine(firmware);
  const auto start = std::chrono::steady_clock::now();
  work(machine);
  return secondsSince(start);
}

// Resumes `session` until it stops for a breakpoint (true) or the board's time passes `until`.
bool continueTo(fgsim::DebugSession& session, fgsim::Machine& machine, fgsim::Picos until) {
  while (machine.now() < until) {
    const std::optional<fgsim::StopReason> stop = session.resume(fgsim::ResumeMode::continueRun);
    if (stop) return stop->kind == fgsim::StopReason::Kind::breakpoint;
  }
  return false;
}

int debuggerBench(const char* firmware, int rounds) {
  const fgsim::Picos limit = fgsim::fromMillis(10000);
  const fgsim::Picos span = fgsim::fromMillis(3000);
  bool reached = true;
  // The five runs in turn, `rounds` times: each ratio from the medians.
  std::vector<double> free, toBreak, plain, neverHit, neverWatched;
  for (int round = 0; round < rounds && reached; ++round) {
    free.push_back(
        timed(firmware, [&](fgsim::Machine& m) { reached &= m.runUntilFunction("homeScreen", limit); }));
    toBreak.push_back(timed(firmware, [&](fgsim::Machine& m) {
      fgsim::DebugSession session(m, {});
      reached &= session.insertBreakpoint(m.symbolAddress("homeScreen")) && continueTo(session, m, limit);
    }));
    plain.push_back(timed(firmware, [&](fgsim::Machine& m) {
      fgsim::DebugSession session(m, {});
      reached &= !continueTo(session, m, span);
    }));
    neverHit.push_back(timed(firmware, [&](fgsim::Machine& m) {
      fgsim::DebugSession session(m, {});
      reached &= session.insertBreakpoint(m.symbolAddress("FaultISR")) && !continueTo(session, m, span);
    }));
    // SRAM's last words: above the heap and the stack, never written.
    neverWatched.push_back(timed(firmware, [&](fgsim::Machine& m) {
      fgsim::DebugSession session(m, {});
      reached &=
          session.insertWatchpoint(fgsim::WatchKind::write, fgsim::kSramBase + fgsim::kSramSize - 16, 16) &&
          !continueTo(session, m, span);
    }));
    std::printf(
        "fgsim_bench: debugger round %d: to homeScreen %.3f s, free %.3f s; 3 s: breakpoint never hit "
        "%.3f s, SRAM watchpoint never hit %.3f s, none %.3f s\n",
        round + 1, toBreak.back(), free.back(), neverHit.back(), neverWatched.back(), plain.back());
  }
  if (!reached) {
    std::fprintf(stderr, "fgsim_bench: the debugger runs did not stop where they must\n");
    return 1;
  }
  const double toBreakRatio = median(toBreak) / median(free);
  const double neverHitRatio = median(neverHit) / median(plain);
  const double neverWatchedRatio = median(neverWatched) / median(plain);
  std::printf(
      "fgsim_bench: debugger (medians of %d): continue to homeScreen %.3f s, without a debugger %.3f s: "
      "%.2f x\n",
      rounds, median(toBreak), median(free), toBreakRatio);
  std::printf(
      "fgsim_bench: debugger (medians of %d): 3 s with a breakpoint never hit %.3f s, with none %.3f s: "
      "%.2f x\n",
      rounds, median(neverHit), median(plain), neverHitRatio);
  std::printf(
      "fgsim_bench: debugger (medians of %d): 3 s with an SRAM watchpoint never hit %.3f s, with none "
      "%.3f s: %.2f x\n",
      rounds, median(neverWatched), median(plain), neverWatchedRatio);
  std::printf(
      "fgsim_bench: table: debugger: continue to a breakpoint | %.2f x the free run | never-hit breakpoint: "
      "%.2f x, never-hit SRAM watchpoint: %.2f x\n",
      toBreakRatio, neverHitRatio, neverWatchedRatio);
  return 0;
}

int count(const char* text, const char* what) {
  const int n = std::atoi(text);
  if (n < 1) std::fprintf(stderr, "fgsim_bench: %s must be a positive number, not '%s'\n", what, text);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0 && (argc == 4 || argc == 5)) {
    const int seconds = argc == 5 ? count(argv[4], "SECONDS") : 6;
    return seconds < 1 ? 2 : idleBench(argv[2], argv[3], seconds);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--debugger") == 0 && (argc == 3 || argc == 4)) {
    const int rounds = argc == 4 ? count(argv[3], "ROUNDS") : 5;
    return rounds < 1 ? 2 : debuggerBench(argv[2], rounds);
  }
  const bool loop = argc >= 2 && std::strcmp(argv[1], "--loop") == 0;
  if (loop && (argc == 4 || argc == 5)) {
    const int pairs = argc == 5 ? count(argv[4], "PAIRS") : 5;
    return pairs < 1 ? 2 : loopBench(argv[2], argv[3], pairs);
  }
  if (!loop && (argc == 3 || argc == 4)) {
    const int runs = argc == 4 ? count(argv[3], "RUNS") : 5;
    return runs < 1 ? 2 : tourBench(argv[1], argv[2], runs);
  }
  std::fprintf(stderr,
               "usage: fgsim_bench FIRMWARE.elf TOUR.fgs [RUNS]\n"
               "       fgsim_bench --loop LOOP.elf START.elf [PAIRS]\n"
               "       fgsim_bench --idle FGSIM FIRMWARE.elf [SECONDS]\n"
               "       fgsim_bench --debugger FIRMWARE.elf [ROUNDS]\n");
  return 2;
}
