// The LCD as a viewer sees it: RGB565 display memory to 8-bit RGB, dark when
// the backlight is off, scaled by whole pixels. Shared by the window and PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fgsim {

struct Rgb {
  std::uint8_t r, g, b;
};

// Full-range expansion: 0x1F -> 255, 0x3F -> 255.
Rgb toRgb(std::uint16_t rgb565, bool backlight);

// Row-major RGB bytes of the 320 x 240 screen, `scale` pixels per screen pixel.
std::vector<std::uint8_t> panelImage(const std::vector<std::uint16_t>& screen, bool backlight, int scale);

// Writes the panel as a PNG; throws std::runtime_error naming the file on failure.
void writePanelPng(const std::string& path, const std::vector<std::uint16_t>& screen, bool backlight,
                   int scale);

}  // namespace fgsim
