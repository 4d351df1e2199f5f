// Ring<T, N> on the host: wrap, full and empty, the in-place operations and
// the published/taken counts, and its memory-order rule between two threads (built with ThreadSanitizer,
// which reports a slot read that the publishing index store does not order after its write).
#include "ring/ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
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

// In place: a slot filled but not published is not seen, and a full ring
// gives no free slot.
TEST(Ring, FreeSlotIsSeenOnlyOncePublished) {
  Ring<std::uint16_t, 4> r;
  std::uint16_t out = 0;
  std::uint16_t* slot = r.freeSlot();
  ASSERT_NE(slot, nullptr);
  *slot = 7;
  EXPECT_TRUE(r.empty()) << "written, not yet published";
  EXPECT_FALSE(r.pop(out));
  EXPECT_EQ(r.freeSlot(), slot) << "the same slot until it is published";
  r.publish();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.oldest(), 7);
  for (std::uint16_t i = 1; i < 4; ++i) ASSERT_TRUE(r.push(i));
  EXPECT_EQ(r.freeSlot(), nullptr) << "full";
  r.drop();
  EXPECT_EQ(r.oldest(), 1);
  ASSERT_NE(r.freeSlot(), nullptr) << "the dropped slot is free again";
  EXPECT_EQ(r.freeSlot(), slot) << "and it is the next one written";
}

// The newest entry is open to a rewrite only while an older one waits, and
// the consumer then takes the rewritten value; the oldest never is.
TEST(Ring, NewestBehindOldestNeverGivesTheOldest) {
  Ring<std::uint16_t, 4> r;
  EXPECT_EQ(r.newestBehindOldest(), nullptr) << "empty";
  r.push(10);
  EXPECT_EQ(r.newestBehindOldest(), nullptr) << "one waiting: the newest is the oldest";
  std::uint16_t out = 0;
  // Across the wrap and up to full: always the entry pushed last.
  for (std::uint16_t i = 11; i < 20; ++i) {
    ASSERT_TRUE(r.push(i));
    std::uint16_t* newest = r.newestBehindOldest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(*newest, i);
    EXPECT_NE(newest, &r.oldest());
    if (r.room() == 0) {
      ASSERT_TRUE(r.pop(out));
      ASSERT_TRUE(r.pop(out));
    }
  }
  *r.newestBehindOldest() = 99;
  while (r.size() > 1) ASSERT_TRUE(r.pop(out));
  EXPECT_EQ(out, 18);
  EXPECT_EQ(r.newestBehindOldest(), nullptr) << "the rewritten entry is now the oldest";
  ASSERT_TRUE(r.pop(out));
  EXPECT_EQ(out, 99) << "the consumer takes the rewrite";
}

// A published() count taken as a mark: taken() reaches it exactly when every
// entry published before the mark has been taken, later entries aside, and
// both counts run on past the slot count.
TEST(Ring, PublishedMarkIsReachedByTakenAfterTheEntriesBeforeIt) {
  Ring<std::uint16_t, 4> r;
  std::uint16_t out = 0;
  std::uint16_t next = 0;
  for (int round = 0; round < 5; ++round) {
    const std::uint32_t before = r.taken();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(r.push(next++));
    const std::uint32_t mark = r.published();
    EXPECT_EQ(mark - before, 2u);
    ASSERT_TRUE(r.push(next++));
    ASSERT_TRUE(r.pop(out));
    EXPECT_NE(r.taken(), mark);
    ASSERT_TRUE(r.pop(out));
    EXPECT_EQ(r.taken(), mark);
    EXPECT_EQ(out, next - 2) << "the last entry before the mark";
    ASSERT_TRUE(r.pop(out));
    EXPECT_EQ(out, next - 1);
  }
  EXPECT_EQ(r.published(), 15u);
  EXPECT_EQ(r.taken(), 15u);
  r.clear();
  EXPECT_EQ(r.published(), 0u);
  EXPECT_EQ(r.taken(), 0u);
}

// One producer thread, one consumer thread, a payload of several words per
// slot: the consumer sees every entry once, in order, whole; each side's
// count is the number of entries it has handled. Once by copy (push/pop) and
// once in place (freeSlot/publish, oldest/drop). With the index stores
// relaxed instead of release (or the loads relaxed instead of acquire),
// ThreadSanitizer reports the slot accesses as a race.
struct Payload {
  std::uint32_t sequence;
  std::uint32_t copies[3];
};
using PayloadRing = Ring<Payload, 64>;

struct Access {
  const char* name;
  bool (*put)(PayloadRing&, std::uint32_t);
  bool (*take)(PayloadRing&, Payload&);
};

const Access kAccesses[] = {
    {"Copy",
     [](PayloadRing& r, std::uint32_t i) {
       return r.push({i, {i * 3, ~i, i ^ 0x5A5A5A5Au}});
     },
     [](PayloadRing& r, Payload& p) { return r.pop(p); }},
    {"InPlace",
     [](PayloadRing& r, std::uint32_t i) {
       Payload* slot = r.freeSlot();
       if (slot == nullptr) return false;
       slot->sequence = i;
       slot->copies[0] = i * 3;
       slot->copies[1] = ~i;
       slot->copies[2] = i ^ 0x5A5A5A5Au;
       r.publish();
       return true;
     },
     [](PayloadRing& r, Payload& p) {
       if (r.empty()) return false;
       const Payload& oldest = r.oldest();
       p.sequence = oldest.sequence;
       for (int k = 0; k < 3; ++k) p.copies[k] = oldest.copies[k];
       r.drop();
       return true;
     }},
};

void PrintTo(const Access& access, std::ostream* os) { *os << access.name; }

class RingAcrossThreads : public ::testing::TestWithParam<Access> {};

TEST_P(RingAcrossThreads, SingleProducerSingleConsumer) {
  static PayloadRing r;
  r.clear();
  const Access access = GetParam();
  constexpr std::uint32_t kEntries = 200000;
  std::uint32_t producerMiscounts = 0;
  std::thread producer([&] {
    for (std::uint32_t i = 0; i < kEntries;) {
      if (r.published() != i) ++producerMiscounts;
      if (access.put(r, i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint32_t torn = 0;
  std::uint32_t outOfOrder = 0;
  std::uint32_t consumerMiscounts = 0;
  Payload p{};
  for (std::uint32_t expected = 0; expected < kEntries;) {
    if (r.taken() != expected) ++consumerMiscounts;
    if (!access.take(r, p)) {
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
  EXPECT_EQ(producerMiscounts, 0u);
  EXPECT_EQ(consumerMiscounts, 0u);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.published(), kEntries);
}

INSTANTIATE_TEST_SUITE_P(Ring, RingAcrossThreads, ::testing::ValuesIn(kAccesses),
                         [](const ::testing::TestParamInfo<Access>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
