// A palette picture on the host: the source of the splash image and the
// input of our 4-bpp run-length encoder (format in lib/grlib/include/grlib/image.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagegen {

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, at most 16 entries
  std::vector<std::uint8_t> pixels;    // palette indices, row-major

  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Encodes in format 0x84. Throws std::invalid_argument when the picture does
// not fit the format (size, palette, an index outside the palette).
std::vector<std::uint8_t> Encode(const IndexedPicture& picture);

// The splash picture: the product name and a stylised two-channel waveform,
// 320 x 240, text set in the given TrueType face. Throws std::runtime_error
// naming the face when FreeType cannot use it.
IndexedPicture DrawSplash(const std::string& facePath);

}  // namespace imagegen
