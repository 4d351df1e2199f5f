/*
 * Turns an indexed picture into a byte stream: a six-byte header, the palette at three bytes per
 * colour, then the pixels as run-length codes. Encode checks the sizes before writing, splits each
 * row into stretches of one colour and passes them to PutRun, which appends the codes. Bad input
 * throws, so no partial stream is returned.
 */
#include <stdexcept>
#include <string>

#include "indexed_picture.h"

namespace imagegen {

namespace {

constexpr int kLongRunBase = 16;
constexpr int kLongestRun = kLongRunBase + 255;

// A length of 300 is split into 271, with second byte 255, and 29, with second byte 13.
void PutRun(std::vector<std::uint8_t>* out, std::uint8_t colour, int length) {
  while (length > 0) {
    const int run = length > kLongestRun ? kLongestRun : length;
    if (run < kLongRunBase) {
      out->push_back(static_cast<std::uint8_t>((colour << 4) | run));
    } else {
      // A low nibble of 0 marks the two-byte form; short runs hold 1 to 15 there, so the two
      // cannot be confused.
      out->push_back(static_cast<std::uint8_t>(colour << 4));
      out->push_back(static_cast<std::uint8_t>(run - kLongRunBase));
    }
    length -= run;
  }
}

}  // namespace

std::vector<std::uint8_t> Encode(const IndexedPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width > 0xFFFF || picture.height > 0xFFFF) {
    throw std::invalid_argument("Encode: picture size " + std::to_string(picture.width) + " x " +
                                std::to_string(picture.height) + " does not fit the format");
  }
  if (picture.palette.empty() || picture.palette.size() > 16) {
    throw std::invalid_argument("Encode: palette of " + std::to_string(picture.palette.size()) +
                                " colours; the format holds 1 to 16");
  }
  // The cast widens the product before multiplying, since 65535 x 65535 overflows a 32-bit int.
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    throw std::invalid_argument("Encode: pixel count does not match the size");
  }
  std::vector<std::uint8_t> out{0x84,
                                static_cast<std::uint8_t>(picture.width & 0xFF),
                                static_cast<std::uint8_t>(picture.width >> 8),
                                static_cast<std::uint8_t>(picture.height & 0xFF),
                                static_cast<std::uint8_t>(picture.height >> 8),
                                static_cast<std::uint8_t>(picture.palette.size() - 1)};
  for (std::uint32_t rgb : picture.palette) {
    out.push_back(static_cast<std::uint8_t>(rgb & 0xFF));
    out.push_back(static_cast<std::uint8_t>((rgb >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((rgb >> 16) & 0xFF));
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width;) {
      const std::uint8_t colour = picture.at(x, y);
      // Checking the first pixel covers the whole run, and keeps the colour within the four bits
      // PutRun gives it.
      if (colour >= picture.palette.size()) {
        throw std::invalid_argument("Encode: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                    ") uses colour " + std::to_string(colour) + " outside the palette");
      }
      int end = x;
      while (end < picture.width && picture.at(end, y) == colour) ++end;
      PutRun(&out, colour, end - x);
      x = end;
    }
  }
  return out;
}

}  // namespace imagegen
