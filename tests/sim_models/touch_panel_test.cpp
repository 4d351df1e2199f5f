// Resistive touch panel: probe voltages for driven and floating terminals,
// and the finger's round trip through the module's calibration.
#include "board/touch_panel.h"

#include <gtest/gtest.h>

namespace fgsim {
namespace {

constexpr Drive H = Drive::kHigh;
constexpr Drive L = Drive::kLow;
constexpr Drive N = Drive::kNone;

TEST(TouchPanel, ProbeLayerShowsTheDividerVoltageAtTheFinger) {
  TouchPanel panel;
  panel.touch(0.25, 0.8);
  // X energised (X+ high, X- low), Y is the probe.
  panel.setDrives({.xPlus = H, .xMinus = L, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3 * 0.25);
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYMinus), 3.3 * 0.25) << "no current: both ends alike";
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kXPlus), 3.3);
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kXMinus), 0.0);
  // Reversed drive mirrors the reading.
  panel.setDrives({.xPlus = L, .xMinus = H, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3 * 0.75);
  // Y energised, X the probe.
  panel.setDrives({.xPlus = N, .xMinus = N, .yPlus = H, .yMinus = L});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kXPlus), 3.3 * 0.8);
}

TEST(TouchPanel, LayerDrivenAtOneEndSitsAtThatVoltage) {
  TouchPanel panel;
  panel.setDrives({.xPlus = H, .xMinus = N, .yPlus = N, .yMinus = L});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kXMinus), 3.3);
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 0.0);
  panel.touch(0.5, 0.5);
  panel.setDrives({.xPlus = H, .xMinus = N, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3) << "touched probe on an equipotential layer";
}

TEST(TouchPanel, ReleasedLayerHoldsItsLastVoltage) {
  TouchPanel panel;
  // Discharged (both ends low), then released and probed untouched: near 0.
  panel.setDrives({.xPlus = H, .xMinus = L, .yPlus = L, .yMinus = L});
  panel.setDrives({.xPlus = H, .xMinus = L, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 0.0);
  // Charged high at one end, then released: it keeps that charge.
  panel.setDrives({.xPlus = H, .xMinus = L, .yPlus = H, .yMinus = N});
  panel.setDrives({.xPlus = H, .xMinus = L, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3);
  // A touch charges the probe to the finger's voltage; lifting the finger keeps it.
  panel.touch(0.4, 0.6);
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3 * 0.4);
  panel.release();
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3 * 0.4);
  // Floating layers untouched with both energised layers gone: each keeps its own.
  panel.setDrives({.xPlus = N, .xMinus = N, .yPlus = N, .yMinus = N});
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kXPlus), 3.3 / 2) << "a divider released settles to its mean";
  EXPECT_DOUBLE_EQ(panel.voltage(Terminal::kYPlus), 3.3 * 0.4);
}

TEST(TouchCalibration, MatchesTheModuleFormula) {
  // x = (328192 rx - 4352 ry - 178717056) / 3055164, y = (1488 rx - 314592 ry + 1012670064) / 3055164.
  EXPECT_EQ(calibrate({0, 0}).x, -58);
  EXPECT_EQ(calibrate({0, 0}).y, 331);
  EXPECT_EQ(calibrate({2000, 2000}).x, (328192 * 2000 - 4352 * 2000 - 178717056) / 3055164);
  EXPECT_EQ(calibrate({2000, 2000}).y, (1488 * 2000 - 314592 * 2000 + 1012670064) / 3055164);
  EXPECT_EQ(calibrate({4095, 4095}).x, 375);
  EXPECT_EQ(calibrate({4095, 4095}).y, -88);
}

TEST(TouchCalibration, EveryScreenPixelHasAnExactRawPair) {
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const RawTouch raw = rawForPixel(x, y);
      ASSERT_GE(raw.rx, 0);
      ASSERT_LE(raw.rx, 4095);
      ASSERT_GE(raw.ry, 0);
      ASSERT_LE(raw.ry, 4095);
      const ScreenPoint p = calibrate(raw);
      ASSERT_EQ(p.x, x) << "pixel " << x << "," << y << " raw " << raw.rx << "," << raw.ry;
      ASSERT_EQ(p.y, y) << "pixel " << x << "," << y << " raw " << raw.rx << "," << raw.ry;
    }
  }
}

TEST(TouchCalibration, OffScreenPointsMapExactlyUntilThePanelEdge) {
  for (const ScreenPoint q : {ScreenPoint{-5, -5}, ScreenPoint{330, 250}, ScreenPoint{-50, 100}}) {
    const ScreenPoint p = calibrate(rawForPixel(q.x, q.y));
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
  }
  // Beyond the panel's reach the nearest edge code is used.
  const RawTouch far = rawForPixel(2000, -2000);
  EXPECT_EQ(far.rx, 4095);
  EXPECT_EQ(far.ry, 4095);
}

}  // namespace
}  // namespace fgsim
