// fgsim's speed over the boot and the bundled tour: emulated cycles per
// wall-clock second and the ratio to the real chip. A benchmark: it reports,
// and fails only when the tour itself does not run.
//   fgsim_bench FIRMWARE.elf TOUR.fgs   (screenshots land in the current directory)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/machine.h"
#include "frontend/script.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fgsim_bench FIRMWARE.elf TOUR.fgs\n");
    return 2;
  }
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
  const fgsim::Stats s = machine.stats();
  const double emulated = static_cast<double>(machine.now()) / 1e12;
  std::printf("fgsim_bench: emulated %.3f s (%llu cycles, %llu instructions) in %.3f s wall\n", emulated,
              static_cast<unsigned long long>(s.cycles), static_cast<unsigned long long>(s.instructions),
              wall);
  std::printf("fgsim_bench: %.1f M emulated cycles per wall second, %.1f x real time\n",
              static_cast<double>(s.cycles) / wall / 1e6, emulated / wall);
  return 0;
}
