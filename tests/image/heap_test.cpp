// The start-up heap's bump arithmetic.
#include "startup/heap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uintptr_t kEnd = 0x20003250;    // an 8-byte aligned `end`
constexpr std::uintptr_t kLimit = 0x20008000;  // end of SRAM

TEST(Heap, TheCommandBufferComesFromEndAndTheNextBlockStaysAligned) {
  std::uintptr_t top = 0;
  EXPECT_EQ(heap::take(kEnd, kLimit, 50, top), kEnd);
  EXPECT_EQ(top, kEnd + 56);
  std::uintptr_t after = 0;
  EXPECT_EQ(heap::take(top, kLimit, 1, after), kEnd + 56);
  EXPECT_EQ(after, kEnd + 64);
}

TEST(Heap, BlocksUpToTheLimitFitAndNothingPastIt) {
  struct Case {
    std::uintptr_t top;
    std::size_t size;
    bool fits;
    std::uintptr_t nextTop;
  };
  const Case cases[] = {
      {kLimit - 56, 50, true, kLimit},                             // rounds up exactly to the limit
      {kLimit - 50, 50, true, kLimit},                             // fits; rounding may not pass the limit
      {kLimit - 48, 50, false, 0},                                 // two bytes short
      {kLimit, 1, false, 0},                                       // heap exhausted
      {kLimit, 0, true, kLimit},                                   // an empty block at the very end
      {kEnd, SIZE_MAX, false, 0},                                  // rounding would wrap to a tiny block
      {kEnd, SIZE_MAX - 3, false, 0},  {kLimit + 8, 1, false, 0},  // a top past the limit leaves no room
  };
  for (const Case& c : cases) {
    std::uintptr_t top = 0;
    const std::uintptr_t block = heap::take(c.top, kLimit, c.size, top);
    if (c.fits) {
      EXPECT_EQ(block, c.top) << std::hex << c.top << " " << c.size;
      EXPECT_EQ(top, c.nextTop) << std::hex << c.top << " " << c.size;
    } else {
      EXPECT_EQ(block, 0u) << std::hex << c.top << " " << c.size;
      EXPECT_EQ(top, 0u) << "a refused request must leave the top alone";
    }
  }
}

}  // namespace
