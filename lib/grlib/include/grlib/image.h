// Our palette image format, drawn by GrImageDraw (grlib.h).
//
//   byte 0      format 0x84: 4 bits per pixel, run-length compressed
//   bytes 1-2   width in pixels, least significant byte first
//   bytes 3-4   height in pixels, least significant byte first
//   byte 5      palette entries - 1 (0 to 15)
//   then        the palette, 3 bytes per entry: blue, green, red
//   then        the pixels, line by line from the top; each line is a
//               sequence of runs that covers exactly its width:
//
//       +--------+--------+
//       | c | n  |        |   c: palette index (high nibble)
//       +--------+--------+   n 1-15: a run of n pixels of colour c
//                             n 0: the next byte L gives a run of L + 16 pixels
//
// Runs never continue onto the next line, so a line can be decoded on its own.
#pragma once

#include <cstdint>

constexpr std::uint8_t IMAGE_FMT_4BPP_COMP = 0x84;
constexpr std::uint32_t IMAGE_HEADER_BYTES = 6;
constexpr std::uint32_t IMAGE_LONG_RUN_BASE = 16;

std::int32_t GrImageWidthGet(const std::uint8_t* pui8Image);
std::int32_t GrImageHeightGet(const std::uint8_t* pui8Image);
