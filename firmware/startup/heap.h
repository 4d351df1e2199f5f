// The arithmetic of the start-up heap: a bump allocator over [top, limit) that
// never frees. Plain values, so the host tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heap {

constexpr std::size_t kAlignment = 8;

// Start of the block for `size` bytes taken from `top` (itself 8-byte aligned),
// or 0 when the block would pass `limit`; `nextTop` gets the new top, rounded up
// so the next block is aligned too. A size so large that rounding it would wrap
// does not fit either.
constexpr std::uintptr_t take(std::uintptr_t top, std::uintptr_t limit, std::size_t size,
                              std::uintptr_t& nextTop) {
  const std::uintptr_t room = limit > top ? limit - top : 0;
  if (size > room) return 0;
  const std::uintptr_t rounded = (size + (kAlignment - 1)) & ~std::uintptr_t{kAlignment - 1};
  nextTop = rounded > room ? limit : top + rounded;
  return top;
}

}  // namespace heap
