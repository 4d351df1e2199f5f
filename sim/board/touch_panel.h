// The 4-wire resistive touch panel: two resistive layers, X (terminals X+,
// X-) and Y (Y+, Y-). A layer driven at both ends is a linear divider; a
// layer driven at one end sits at that end's voltage; a layer driven at
// neither end floats. Touched, a floating layer is a probe that carries no
// current and shows the other layer's voltage at the finger; untouched it
// holds the voltage it last had, as the panel's capacitance does.
#pragma once

#include <cstdint>

#include "soc/gpio.h"

namespace fgsim {

enum class Terminal { kXPlus, kXMinus, kYPlus, kYMinus };

struct TerminalDrives {
  Drive xPlus = Drive::kNone;
  Drive xMinus = Drive::kNone;
  Drive yPlus = Drive::kNone;
  Drive yMinus = Drive::kNone;
  bool operator==(const TerminalDrives&) const = default;
};

class TouchPanel {
 public:
  static constexpr double kHighVolts = 3.3;

  // The terminals' drives changed (any GPIO change on their ports).
  void setDrives(const TerminalDrives& drives);
  // A finger at fractions along each layer: `x` from X- (0) to X+ (1),
  // `y` from Y- (0) to Y+ (1).
  void touch(double x, double y);
  void release();
  bool touched() const { return touched_; }

  // The voltage on a terminal now.
  double voltage(Terminal terminal) const;

  // Snapshots (base/state_archive.h): the model's changing state.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  struct Layer {
    Drive plus = Drive::kNone;
    Drive minus = Drive::kNone;
    double held = 0;  // voltage while floating, volts
  };
  static bool driven(const Layer& layer) { return layer.plus != Drive::kNone || layer.minus != Drive::kNone; }
  static double volts(Drive d) { return d == Drive::kHigh ? kHighVolts : 0.0; }
  // A driven layer's voltage at fraction `at` from its minus end.
  static double drivenVoltage(const Layer& layer, double at);
  void settle();

  Layer x_;
  Layer y_;
  bool touched_ = false;
  double fingerX_ = 0;
  double fingerY_ = 0;
};

// The panel module's calibration from raw readings to screen pixels
// (signed 32-bit, truncating division):
//   x = (P0 rx + P1 ry + P2) / P6,  y = (P3 rx + P4 ry + P5) / P6
// rx: X layer energised (X+ high, X- low), probed at Y+;
// ry: Y layer energised (Y+ high, Y- low), probed at X+.
struct RawTouch {
  int rx;
  int ry;
};
struct ScreenPoint {
  int x;
  int y;
};
ScreenPoint calibrate(RawTouch raw);
// The raw pair in 0..4095 that calibrates to exactly (x, y), the one nearest
// the real solution for the pixel's centre. Points the panel cannot reach
// (far off the screen) have no such pair: they get the real solution
// rounded and clamped to 0..4095, a point on the panel's edge.
RawTouch rawForPixel(int x, int y);

}  // namespace fgsim
