// Deterministic mutation driver for snapshot restores (snapshot_fuzz_target.cpp).
// Its seeds are snapshots of the firmware image's board at a few moments
// (booting, the splash delay, a touch on the home screen); from each it
// derives truncations, flipped bytes and 64-bit counts set to crafted sizes,
// whole files and states resealed with a valid checksum alike. A memory
// error (under make sanitize), a crash or an unexpected exception stops it
// with a non-zero exit.
//   snapshot_fuzz [--seconds S] [--seed N]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kHeaderSize = 36;
constexpr fgsim::Picos kMs = 1'000'000'000;

std::vector<Bytes> seeds() {
  fgsim::Machine machine(FGEN_ELF_PATH);
  std::vector<Bytes> taken;
  const auto take = [&] {
    Bytes state = machine.snapshot().bytes;
    taken.push_back(state);  // the whole file
    state.erase(state.begin(), state.begin() + kHeaderSize);
    state.insert(state.begin(), 1);  // the state, to be resealed
    taken.push_back(state);
  };
  machine.runUntil(50 * kMs);
  take();
  machine.runUntil(1800 * kMs);
  take();
  machine.runUntil(3300 * kMs);
  machine.board().fingerDown(275, 217);
  machine.runFor(30 * kMs);
  take();
  return taken;
}

Bytes mutate(const Bytes& seed, std::mt19937_64& random) {
  Bytes m = seed;
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  switch (pick(3)) {
    case 0:
      m.resize(pick(m.size()));
      break;
    case 1:
      for (std::size_t n = 1 + pick(8); n > 0; --n)
        m[1 + pick(m.size() - 1)] ^= static_cast<std::uint8_t>(1 + pick(255));
      break;
    default: {
      // A count or time set to a size that breaks arithmetic and allocation.
      static const std::uint64_t values[] = {0,     1,          0x7FFFFFFFull, 0xFFFFFFFFull,
                                             ~0ull, ~0ull >> 1, 1ull << 40};
      const std::uint64_t value = values[pick(std::size(values))];
      if (m.size() > 9) std::memcpy(&m[1 + pick(m.size() - 9)], &value, sizeof value);
      break;
    }
  }
  if (!m.empty()) m[0] = seed[0];  // a whole file stays one, a state a state
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: snapshot_fuzz [--seconds S] [--seed N]\n");
      return 2;
    }
  }
  const std::vector<Bytes> from = seeds();
  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int batch = 0; batch < 16; ++batch, ++runs) {
      const Bytes m = mutate(from[runs % from.size()], random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
  std::printf("snapshot fuzz: %llu mutants of %zu seeds (seed %llu), no restore defect\n",
              static_cast<unsigned long long>(runs), from.size(), static_cast<unsigned long long>(seed));
  return 0;
}
