// Calibration of raw panel pairs and the press/release debouncer with its
// four-point delay ring, driven pair by pair with a recording receiver.
#include "lcd_tools/touch_debounce.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Codes seen in these tests are 2 for down, 3 for move and 4 for up. The defaulted comparison lets
// whole message lists be compared, so order and count matter as well as the values.
struct Message {
  std::uint32_t code;
  std::int32_t x, y;
  bool operator==(const Message&) const = default;
};

void PrintTo(const Message& m, std::ostream* os) {
  *os << "{" << m.code << ", " << m.x << ", " << m.y << "}";
}

// Outlives each fixture object, so SetUp has to empty it or one test would see the messages of
// another.
std::vector<Message> g_received;

std::int32_t Record(std::uint32_t code, std::int32_t x, std::int32_t y) {
  g_received.push_back({code, x, y});
  return 1;
}

constexpr std::int16_t kThreshold = 150;

// Reference in 64-bit arithmetic: catches overflow or a wrong rounding in the 32-bit code.
tTouchPoint Reference(std::int64_t x, std::int64_t y) {
  // Elements 0 to 2 give x, 3 to 5 give y, and 6 is the common divisor. For raw (2000, 2000) x is
  // 468962944 / 3055164, about 153.5, which truncates to 153.
  const std::int64_t p[7] = {328192, -4352, -178717056, 1488, -314592, 1012670064, 3055164};
  return {static_cast<std::int32_t>((p[0] * x + p[1] * y + p[2]) / p[6]),
          static_cast<std::int32_t>((p[3] * x + p[4] * y + p[5]) / p[6])};
}

TEST(TouchCalibration, KnownPointsTruncateTowardZero) {
  struct Case {
    std::int16_t rawX, rawY;
    std::int32_t x, y;
  };
  // The pair (571, 3228) gives about -1.76 and -0.65 before truncation, so the expected -1 and 0
  // tell truncation from flooring, which would give -2 and -1.
  const Case cases[] = {
      {2000, 2000, 153, 126}, {2048, 2048, 158, 121}, {580, 3220, 0, 0},
      {571, 3228, -1, 0},     {150, 150, -42, 316},
  };
  for (const Case& c : cases) {
    const tTouchPoint p = TouchScreenCalibrate(c.rawX, c.rawY);
    EXPECT_EQ(p.i32X, c.x) << c.rawX << "," << c.rawY;
    EXPECT_EQ(p.i32Y, c.y) << c.rawX << "," << c.rawY;
  }
}

TEST(TouchCalibration, WholeRawRangeMatchesWideArithmetic) {
  // 4095 is 45 times 91, so the sweep lands exactly on both ends of the range.
  for (int x = 0; x <= 4095; x += 91) {
    for (int y = 0; y <= 4095; y += 91) {
      const tTouchPoint got =
          TouchScreenCalibrate(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
      const tTouchPoint want = Reference(x, y);
      ASSERT_EQ(got.i32X, want.i32X) << x << "," << y;
      ASSERT_EQ(got.i32Y, want.i32Y) << x << "," << y;
    }
  }
  for (int x : {0, 4095}) {
    for (int y : {0, 4095}) {
      const tTouchPoint got =
          TouchScreenCalibrate(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
      EXPECT_EQ(got.i32X, Reference(x, y).i32X);
      EXPECT_EQ(got.i32Y, Reference(x, y).i32Y);
    }
  }
}

class Debouncer : public ::testing::Test {
 protected:
  void SetUp() override { g_received.clear(); }

  // Raw pair n of a press (n from 1): distinct on-screen points.
  static std::int16_t RawX(int n) { return static_cast<std::int16_t>(600 + 120 * n); }
  static std::int16_t RawY(int n) { return static_cast<std::int16_t>(3400 - 100 * n); }
  // Expected points go through the same calibration as the code under test, so the message tests
  // check which pair is reported and when, not the calibration itself.
  static Message At(std::uint32_t code, int n) {
    const tTouchPoint p = TouchScreenCalibrate(RawX(n), RawY(n));
    return {code, p.i32X, p.i32Y};
  }

  void Pressed(int n) { Pair(RawX(n), RawY(n)); }
  void Released() { Pair(0, 3); }
  void Pair(std::int16_t x, std::int16_t y) {
    TouchScreenDebounceStep(state_, index_, ring_, x, y, kThreshold, receiver_);
  }

  // The debouncer updates state, index and ring in place, so they must persist between pairs.
  // GoogleTest builds a new fixture for each test, which returns them to zero.
  std::uint8_t state_ = 0;
  std::int8_t index_ = 0;
  std::int16_t ring_[kTouchRingElements] = {};
  tTouchReceiver receiver_ = Record;
};

TEST_F(Debouncer, PressedOnlyWhenBothReadingsReachTheThreshold) {
  struct Case {
    std::int16_t x, y;
    bool pressed;
  };
  const Case cases[] = {{150, 150, true},   {4095, 150, true}, {149, 4000, false},
                        {4000, 149, false}, {149, 149, false}, {0, 0, false}};
  for (const Case& c : cases) {
    state_ = 0;
    // Three pairs are the fewest that turn a press into 0x83; a pair with either reading under 150
    // leaves the state at 0.
    for (int i = 0; i < 3; ++i) Pair(c.x, c.y);
    EXPECT_EQ(state_, c.pressed ? 0x83 : 0x00) << c.x << "," << c.y;
  }
}

TEST_F(Debouncer, OffScreenPointOfAThresholdPairIsPassedOnUnchanged) {
  for (int i = 0; i < 3; ++i) Pair(150, 150);
  for (int i = 0; i < 3; ++i) Released();
  // Only the third pair entered the ring, so down and up both carry its point, negative x
  // included.
  EXPECT_EQ(g_received, (std::vector<Message>{{2, -42, 316}, {4, -42, 316}}));
}

TEST_F(Debouncer, TwoPressedPairsAreNoPress) {
  Pressed(1);
  EXPECT_EQ(state_, 1);
  Pressed(2);
  EXPECT_EQ(state_, 2);
  // Before the third pressed pair, a single release drops the whole count instead of lowering it
  // by one.
  Released();
  EXPECT_EQ(state_, 0);
  Released();
  Released();
  EXPECT_TRUE(g_received.empty());
  EXPECT_EQ(state_, 0);
}

TEST_F(Debouncer, ShortPressSendsDownAndUpAtThirdPairOnThirdRelease) {
  for (int n = 1; n <= 3; ++n) Pressed(n);
  EXPECT_EQ(state_, 0x83);
  // The third pair starts the ring at index -8. No down goes out while the ring's four points fill
  // up.
  EXPECT_EQ(index_, -8);
  Released();
  Released();
  // Each release lowers the count in the low bits, 0x83 to 0x81 after two, while the high bit
  // still marks the press as active.
  EXPECT_EQ(state_, 0x81);
  EXPECT_TRUE(g_received.empty());
  Released();
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(g_received, (std::vector<Message>{At(2, 3), At(4, 3)}));
}

TEST_F(Debouncer, LongPressReportsPointsFourPairsLate) {
  // Messages expected after each pressed pair 1..10.
  const std::vector<std::vector<Message>> afterPair = {
      {}, {}, {}, {}, {}, {}, {At(2, 3)}, {At(3, 4)}, {At(3, 5)}, {At(3, 6)},
  };
  std::vector<Message> expected;
  // The ring holds pairs 3 to 6 before pair 7 pushes out point 3 as the down. Each later pair
  // pushes out the next oldest point as a move.
  for (int n = 1; n <= 10; ++n) {
    Pressed(n);
    expected.insert(expected.end(), afterPair[n - 1].begin(), afterPair[n - 1].end());
    ASSERT_EQ(g_received, expected) << "after pressed pair " << n;
  }
  Released();
  Released();
  ASSERT_EQ(g_received, expected);
  Released();
  // The up carries the oldest point still in the ring, which is 7 after ten pairs; points 8 to 10
  // are never reported.
  expected.push_back(At(4, 7));
  EXPECT_EQ(g_received, expected);
}

TEST_F(Debouncer, ShortGapMidPressSendsNoUpAndKeepsTheRing) {
  for (int n = 1; n <= 8; ++n) Pressed(n);  // down p3, move p4
  Released();
  Released();
  Pressed(9);  // the next ring step: move p5
  // One pressed pair restores the full count, so three more releases are needed to end the press.
  EXPECT_EQ(state_, 0x83);
  for (int i = 0; i < 3; ++i) Released();
  EXPECT_EQ(g_received, (std::vector<Message>{At(2, 3), At(3, 4), At(3, 5), At(4, 6)}));
}

TEST_F(Debouncer, NextPressRestartsTheRing) {
  for (int n = 1; n <= 9; ++n) Pressed(n);
  for (int i = 0; i < 3; ++i) Released();
  g_received.clear();
  // Points 21 to 27 differ from those of the first press, so a leftover ring entry would show up
  // in the messages. The seventh pair sends point 23, and the release then sends 24.
  for (int n = 1; n <= 7; ++n) Pressed(n + 20);
  for (int i = 0; i < 3; ++i) Released();
  EXPECT_EQ(g_received, (std::vector<Message>{At(2, 23), At(4, 24)}));
}

TEST_F(Debouncer, NullReceiverAdvancesStateAndRingAndCallsNothing) {
  struct Snapshot {
    std::uint8_t state;
    std::int8_t index;
    std::vector<std::int16_t> ring;
    bool operator==(const Snapshot&) const = default;
  };
  auto run = [this](tTouchReceiver receiver) {
    state_ = 0;
    index_ = 0;
    for (auto& e : ring_) e = 0;
    receiver_ = receiver;
    std::vector<Snapshot> trace;
    // Copies the ring by value after every pair, so the two runs are compared step by step and not
    // just at their end.
    auto snap = [&] { trace.push_back({state_, index_, std::vector<std::int16_t>(ring_, ring_ + 8)}); };
    for (int n = 1; n <= 10; ++n) Pressed(n), snap();
    for (int i = 0; i < 3; ++i) Released(), snap();
    return trace;
  };
  const auto withReceiver = run(Record);
  // The first run filled the list; without this the emptiness check below would fail.
  g_received.clear();
  const auto without = run(nullptr);
  EXPECT_TRUE(g_received.empty());
  EXPECT_EQ(without, withReceiver);
  EXPECT_EQ(without.back().state, 0);

  // A press released before the down went out: without a receiver the index keeps its value.
  receiver_ = nullptr;
  for (int n = 1; n <= 3; ++n) Pressed(n);
  for (int i = 0; i < 3; ++i) Released();
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(index_, -8);
  // The ring stores calibrated points, x first, and a new press writes its third pair at the front
  // over what the previous run left.
  EXPECT_EQ(ring_[0], TouchScreenCalibrate(RawX(3), RawY(3)).i32X);
  EXPECT_TRUE(g_received.empty());
}

}  // namespace
