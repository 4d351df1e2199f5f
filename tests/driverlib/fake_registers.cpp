/*
 * Places zeroed memory at the hardware register addresses, so ordinary pointers reach it.
 * resetRegisters must run before reg or snapshot, since it alone triggers the mapping.
 */
#include "fake_registers.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {
namespace {

struct Window {
  std::uintptr_t base;
  std::size_t bytes;
};
constexpr Window kWindows[] = {{0x40000000, 0x100000}, {0xE000E000, 0x1000}};

void mapOnce() {
  // MAP_FIXED_NOREPLACE would refuse a second mapping at the same addresses, so later resets only
  // clear.
  static bool mapped = false;
  if (mapped) return;
  for (const Window& w : kWindows) {
    void* at = reinterpret_cast<void*>(w.base);
    void* got =
        mmap(at, w.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Comparing with the requested address also catches kernels that ignore the flag and map
    // elsewhere.
    if (got != at) {
      std::fprintf(stderr, "fake_registers: cannot map 0x%lx (+0x%zx bytes): %s\n",
                   static_cast<unsigned long>(w.base), w.bytes, std::strerror(errno));
      std::abort();
    }
  }
  mapped = true;
}

}  // namespace

void resetRegisters() {
  mapOnce();
  for (const Window& w : kWindows) std::memset(reinterpret_cast<void*>(w.base), 0, w.bytes);
}

volatile std::uint32_t& reg(std::uint32_t address) {
  return *reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uintptr_t>(address));
}

// Yields 263168 words: index 0 is 0x40000000 and index 262144 is 0xE000E000.
std::vector<std::uint32_t> snapshot() {
  std::vector<std::uint32_t> words;
  for (const Window& w : kWindows) {
    const auto* first = reinterpret_cast<const std::uint32_t*>(w.base);
    words.insert(words.end(), first, first + w.bytes / 4);
  }
  return words;
}

}  // namespace fake
