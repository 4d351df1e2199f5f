// Host stand-in for the LCD driver's display record: a link-time replacement
// of g_sKentec320x240x16_SSD2119 that draws into a 320 x 240 RGB565
// framebuffer in memory and records every operation it is asked to do.
//
// The operations check the contract the graphics library promises the real
// driver (on-screen coordinates, ordered ends, one screen line per pixel run)
// and log each breach as a violation instead of drawing it, so a clipping
// fault shows up in a test rather than as a wrapped pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grlib/grlib.h"

extern const tDisplay g_sKentec320x240x16_SSD2119;

namespace framebuffer {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The driver's colour translation: 0xRRGGBB to RGB565, truncating.
constexpr std::uint16_t Translate(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

enum class Op { PixelDraw, PixelDrawMultiple, LineDrawH, LineDrawV, RectFill, ColorTranslate, Flush };

// One call of a display operation, with its arguments as passed:
//   PixelDraw          (x1, y1), value
//   PixelDrawMultiple  (x1, y1), x0, count, bpp (bit 30 kept); x2 = x1 + count - 1
//   LineDrawH          x1..x2 on y1, value
//   LineDrawV          x1, y1..y2, value
//   RectFill           (x1, y1)-(x2, y2), value
//   ColorTranslate     value = the 24-bit argument
//   Flush              nothing
struct Call {
  Op op;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = 0;
  std::int32_t y2 = 0;
  std::uint32_t value = 0;
  std::int32_t x0 = 0;
  std::int32_t count = 0;
  std::int32_t bpp = 0;
};

// A whole screen, row-major, RGB565.
using Picture = std::vector<std::uint16_t>;

// Fills the screen with `colour` (RGB565) and forgets all calls and violations.
void Reset(std::uint16_t colour = 0);
std::uint16_t PixelAt(int x, int y);
Picture Snapshot();

const std::vector<Call>& Calls();
std::vector<Call> CallsOf(Op op);
void ClearCalls();
// Breaches of the driver contract since the last Reset, one text each.
const std::vector<std::string>& Violations();

// Writes `picture` as an RGB PNG; throws std::runtime_error naming the path on failure.
void SavePng(const Picture& picture, const std::string& path);
// Counts the pixels where the screen differs from `want`. On a difference it
// writes <name>.got.png and <name>.want.png into $FGEN_TEST_OUTPUT_DIR (or
// the working directory) and names them on stderr.
std::size_t CompareWith(const Picture& want, const std::string& name);

}  // namespace framebuffer
