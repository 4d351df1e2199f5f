// Ring<T, N> on the host: wrap, full and empty, and its memory-order rule
// between two threads (built with ThreadSanitizer, which reports a slot read
// that the publishing index store does not order after its write).
#include "ring/ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using ring::Ring;

// Constant-initialised, as the firmware's rings are: no constructor runs.
constinit Ring<std::uint16_t, 8> staticRing;

TEST(Ring, EmptyFullAndWrapKeepOrder) {
  Ring<std::uint16_t, 8>& r = staticRing;
  std::uint16_t out = 0xBEEF;
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.room(), 8u);
  EXPECT_FALSE(r.pop(out));
  EXPECT_EQ(out, 0xBEEF) << "an empty ring leaves the value untouched";
  // Thirteen rounds of 5 in, 5 out: the indices pass the slot count many times.
  std::uint16_t next = 0;
  std::uint16_t expected = 0;
  for (int round = 0; round < 13; ++round) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(r.push(next++));
    EXPECT_EQ(r.size(), 5u);
    EXPECT_EQ(r.room(), 3u);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(r.pop(out));
      EXPECT_EQ(out, expected++);
    }
  }
  // All eight slots hold entries; a ninth is refused and changes nothing.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(r.push(static_cast<std::uint16_t>(100 + i)));
  EXPECT_EQ(r.room(), 0u);
  EXPECT_EQ(r.size(), 8u);
  EXPECT_FALSE(r.push(999));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(r.pop(out));
    EXPECT_EQ(out, 100 + i);
  }
  EXPECT_TRUE(r.empty());
  r.push(1);
  r.clear();
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.room(), 8u);
}

// One producer thread, one consumer thread, a payload of several words per
// slot: the consumer sees every entry once, in order, whole. With the index
// stores relaxed instead of release (or the loads relaxed instead of
// acquire), ThreadSanitizer reports the slot accesses as a race.
TEST(Ring, SingleProducerSingleConsumerAcrossThreads) {
  struct Payload {
    std::uint32_t sequence;
    std::uint32_t copies[3];
  };
  static Ring<Payload, 64> r;
  constexpr std::uint32_t kEntries = 200000;
  std::thread producer([] {
    for (std::uint32_t i = 0; i < kEntries;) {
      if (r.push({i, {i * 3, ~i, i ^ 0x5A5A5A5Au}})) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint32_t torn = 0;
  std::uint32_t outOfOrder = 0;
  Payload p{};
  for (std::uint32_t expected = 0; expected < kEntries;) {
    if (!r.pop(p)) {
      std::this_thread::yield();
      continue;
    }
    if (p.sequence != expected) ++outOfOrder;
    if (p.copies[0] != p.sequence * 3 || p.copies[1] != ~p.sequence ||
        p.copies[2] != (p.sequence ^ 0x5A5A5A5Au)) {
      ++torn;
    }
    expected = p.sequence + 1;
  }
  producer.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_TRUE(r.empty());
}

}  // namespace
