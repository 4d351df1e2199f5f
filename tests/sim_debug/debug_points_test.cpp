// Breakpoint counts and which accesses a watchpoint catches.
#include "debug/debug_points.h"

#include <gtest/gtest.h>

namespace fgsim {
namespace {

// Insertions at one address are counted, so the first removal leaves the breakpoint active and the
// second clears it. The third finds a count of zero and returns false, which the gdb server turns
// into E01 for a repeated z0.
TEST(DebugPoints, ABreakpointInsertedTwiceNeedsTwoRemovals) {
  DebugPoints points;
  points.insertBreakpoint(0x100);
  points.insertBreakpoint(0x100);
  EXPECT_TRUE(points.breaksAt(0x100));
  EXPECT_FALSE(points.breaksAt(0x102));
  EXPECT_TRUE(points.removeBreakpoint(0x100));
  EXPECT_TRUE(points.breaksAt(0x100));
  EXPECT_TRUE(points.removeBreakpoint(0x100));
  EXPECT_FALSE(points.breaksAt(0x100));
  EXPECT_FALSE(points.removeBreakpoint(0x100));
}

// One watchpoint and one access checked against it.
struct WatchCase {
  WatchKind kind;
  std::uint32_t watchAddress, watchLength;
  std::uint32_t accessAddress, accessSize;
  bool write;
  // Empty when the access must pass unnoticed. Otherwise the first watched byte touched, the
  // higher of the two start addresses: a watch at 0x4000C002 under a word access at 0x4000C000
  // gives 0x4000C002.
  std::optional<std::uint32_t> hitAddress;
};

// In the last row 0xFFFFFFFC + 4 is zero in 32 bits, so an overlap test that compares against a
// wrapped end address would miss the hit.
const WatchCase kWatchCases[] = {
    {WatchKind::write, 0x20000004, 4, 0x20000004, 4, true, 0x20000004},
    {WatchKind::write, 0x20000004, 4, 0x20000004, 4, false, std::nullopt},
    {WatchKind::read, 0x20000004, 4, 0x20000004, 4, false, 0x20000004},
    {WatchKind::read, 0x20000004, 4, 0x20000004, 4, true, std::nullopt},
    {WatchKind::access, 0x20000004, 4, 0x20000004, 4, true, 0x20000004},
    {WatchKind::access, 0x20000004, 4, 0x20000004, 4, false, 0x20000004},
    // A word store over a watched byte reports the watched byte, inside gdb's range.
    {WatchKind::write, 0x4000C002, 1, 0x4000C000, 4, true, 0x4000C002},
    {WatchKind::write, 0x4000C000, 4, 0x4000C003, 1, true, 0x4000C003},
    // Adjacent, not overlapping.
    {WatchKind::write, 0x20000004, 4, 0x20000008, 4, true, std::nullopt},
    {WatchKind::write, 0x20000004, 4, 0x20000000, 4, true, std::nullopt},
    // The last bytes of the address space.
    {WatchKind::access, 0xFFFFFFFC, 4, 0xFFFFFFFF, 1, false, 0xFFFFFFFF},
};

TEST(DebugPoints, AWatchpointCatchesOverlappingAccessesOfItsKind) {
  // A fresh DebugPoints per row, so a watchpoint left from an earlier row cannot supply the hit.
  for (const WatchCase& c : kWatchCases) {
    DebugPoints points;
    ASSERT_TRUE(points.insertWatchpoint(c.kind, c.watchAddress, c.watchLength));
    const auto hit = points.watched(c.accessAddress, c.accessSize, c.write);
    // Must hold before hit and hitAddress are dereferenced below. A mismatch ends the whole test,
    // not just this row.
    ASSERT_EQ(hit.has_value(), c.hitAddress.has_value())
        << std::hex << "watch " << c.watchAddress << "+" << c.watchLength << " access " << c.accessAddress;
    if (hit) {
      EXPECT_EQ(hit->address, *c.hitAddress);
      EXPECT_EQ(hit->kind, c.kind);
    }
  }
}

TEST(DebugPoints, RefusesEmptyOrWrappingRangesAndRemovesOnlyWhatMatches) {
  DebugPoints points;
  EXPECT_FALSE(points.insertWatchpoint(WatchKind::write, 0x1000, 0));
  // 0xFFFFFFFE + 4 runs past the top of the address space to bytes 0 and 1. A range ending exactly
  // at the top, such as 0xFFFFFFFC + 4, is accepted.
  EXPECT_FALSE(points.insertWatchpoint(WatchKind::write, 0xFFFFFFFE, 4));
  EXPECT_FALSE(points.anyWatchpoint());
  ASSERT_TRUE(points.insertWatchpoint(WatchKind::write, 0x1000, 4));
  // Kind and length both have to match. The two refused removals must also leave the watchpoint in
  // place, or the third would fail.
  EXPECT_FALSE(points.removeWatchpoint(WatchKind::read, 0x1000, 4));
  EXPECT_FALSE(points.removeWatchpoint(WatchKind::write, 0x1000, 2));
  EXPECT_TRUE(points.removeWatchpoint(WatchKind::write, 0x1000, 4));
  EXPECT_FALSE(points.anyWatchpoint());
  EXPECT_FALSE(points.watched(0x1000, 4, true).has_value());
}

}  // namespace
}  // namespace fgsim
