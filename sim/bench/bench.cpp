// fgsim's speed over the boot and the bundled tour: emulated cycles per
// wall-clock second and the ratio to the real chip. A benchmark: it reports,
// and fails only when the tour itself does not run or a run's counts differ.
// The tour runs several times on a fresh board each; a shared machine slows
// single runs, so each run is printed, then the median and the best.
//   fgsim_bench FIRMWARE.elf TOUR.fgs [RUNS]   (screenshots land in the current directory)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/machine.h"
#include "frontend/script.h"

namespace {

struct Timed {
  fgsim::Stats stats;
  double emulated = 0;  // seconds
  double wall = 0;      // seconds
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: fgsim_bench FIRMWARE.elf TOUR.fgs [RUNS]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "fgsim_bench: RUNS must be a positive number, not '%s'\n", argv[3]);
    return 2;
  }
  std::vector<Timed> timed;
  for (int run = 0; run < runs; ++run) {
    std::ifstream tour(argv[2]);
    if (!tour) {
      std::fprintf(stderr, "fgsim_bench: %s: cannot open tour\n", argv[2]);
      return 2;
    }
    fgsim::Machine machine(argv[1]);
    std::ostringstream answers;
    std::ostringstream errors;
    fgsim::ScriptRunner runner(machine, answers, errors);
    const auto start = std::chrono::steady_clock::now();
    const int status = runner.run(tour, argv[2]);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  return 0;
}
