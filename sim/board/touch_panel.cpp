#include "board/touch_panel.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>

#include "base/state_archive.h"

namespace fgsim {
namespace {

constexpr std::int32_t kP[7] = {328192, -4352, -178717056, 1488, -314592, 1012670064, 3055164};
constexpr int kMaxCode = 4095;
// The exact pair lies within a few codes of the real solution: one pixel
// spans about 9 codes of rx and 10 of ry.
constexpr int kSearchRadius = 24;

}  // namespace

ScreenPoint calibrate(RawTouch raw) {
  // Worst case |P0 * 4095| + |P2| < 2^31, so the sums fit 32 bits as on the chip.
  const std::int32_t x = (kP[0] * raw.rx + kP[1] * raw.ry + kP[2]) / kP[6];
  const std::int32_t y = (kP[3] * raw.rx + kP[4] * raw.ry + kP[5]) / kP[6];
  return ScreenPoint{x, y};
}

RawTouch rawForPixel(int x, int y) {
  // Solve for the pixel's centre; truncation maps [x, x+1) to x for
  // non-negative values, (x-1, x] for negative ones.
  const double tx = (x >= 0 ? x + 0.5 : x - 0.5) * kP[6];
  const double ty = (y >= 0 ? y + 0.5 : y - 0.5) * kP[6];
  const double det = double{kP[0]} * kP[4] - double{kP[1]} * kP[3];
  const double rx = ((tx - kP[2]) * kP[4] - kP[1] * (ty - kP[5])) / det;
  const double ry = (kP[0] * (ty - kP[5]) - kP[3] * (tx - kP[2])) / det;
  std::optional<RawTouch> best;
  double bestDistance = 0;
  const int cx = static_cast<int>(std::lround(rx));
  const int cy = static_cast<int>(std::lround(ry));
  for (int i = cx - kSearchRadius; i <= cx + kSearchRadius; ++i) {
    for (int j = cy - kSearchRadius; j <= cy + kSearchRadius; ++j) {
      if (i < 0 || j < 0 || i > kMaxCode || j > kMaxCode) continue;
      const ScreenPoint p = calibrate(RawTouch{i, j});
      if (p.x != x || p.y != y) continue;
      const double distance = (i - rx) * (i - rx) + (j - ry) * (j - ry);
      if (!best || distance < bestDistance) {
        best = RawTouch{i, j};
        bestDistance = distance;
      }
    }
  }
  if (best) return *best;
  auto clampCode = [](int code) { return code < 0 ? 0 : code > kMaxCode ? kMaxCode : code; };
  return RawTouch{clampCode(cx), clampCode(cy)};
}

double TouchPanel::drivenVoltage(const Layer& layer, double at) {
  if (layer.plus != Drive::kNone && layer.minus != Drive::kNone) {
    return volts(layer.minus) + (volts(layer.plus) - volts(layer.minus)) * at;
  }
  return volts(layer.plus != Drive::kNone ? layer.plus : layer.minus);
}

// After any change: a driven layer charges to its mean voltage, a floating
// layer in contact with a driven one to the voltage at the finger.
void TouchPanel::settle() {
  for (auto [layer, other, otherAt] : {std::tuple{&x_, &y_, fingerY_}, std::tuple{&y_, &x_, fingerX_}}) {
    if (driven(*layer)) {
      layer->held = (drivenVoltage(*layer, 0.0) + drivenVoltage(*layer, 1.0)) / 2;
    } else if (touched_ && driven(*other)) {
      layer->held = drivenVoltage(*other, otherAt);
    }
  }
}

void TouchPanel::setDrives(const TerminalDrives& drives) {
  x_.plus = drives.xPlus;
  x_.minus = drives.xMinus;
  y_.plus = drives.yPlus;
  y_.minus = drives.yMinus;
  settle();
}

void TouchPanel::touch(double x, double y) {
  touched_ = true;
  fingerX_ = x;
  fingerY_ = y;
  settle();
}

void TouchPanel::release() {
  settle();
  touched_ = false;
}

double TouchPanel::voltage(Terminal terminal) const {
  const bool onX = terminal == Terminal::kXPlus || terminal == Terminal::kXMinus;
  const Layer& layer = onX ? x_ : y_;
  const Drive own = (terminal == Terminal::kXPlus || terminal == Terminal::kYPlus) ? layer.plus : layer.minus;
  if (own != Drive::kNone) return volts(own);
  // Driven at the other end only: no current flows, the layer sits at that end's voltage.
  if (driven(layer)) return drivenVoltage(layer, 0.0);
  const Layer& other = onX ? y_ : x_;
  if (touched_ && driven(other)) return drivenVoltage(other, onX ? fingerY_ : fingerX_);
  return layer.held;
}

template <typename Archive>
void TouchPanel::visitState(Archive& archive) {
  archive(x_.plus, x_.minus, x_.held, y_.plus, y_.minus, y_.held, touched_, fingerX_, fingerY_);
}

template void TouchPanel::visitState(StateWriter&);
template void TouchPanel::visitState(StateReader&);

}  // namespace fgsim
