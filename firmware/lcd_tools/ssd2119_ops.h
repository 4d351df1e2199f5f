// The SSD2119's drawing traffic, free of hardware: address mapping, colour
// translation, pixel-run decoding and the register/pixel word sequence of each
// drawing operation, written against a word sink.
//
// A sink is any type with `command(std::uint16_t index)`,
// `data(std::uint16_t word)` and `dataRun(std::int32_t count, next)`, which
// sends `count` data words (none when 0 or below), the values of successive
// calls `next()`. The firmware's sink puts each word on SSI2 in a chip-select
// frame of its own and works out the next word of a run while the current
// one shifts (Kentec320x240x16_SSD2119_SPI.cpp); host tests record the words.
// Everything here is inline, the decoders of a pixel run included, so the
// firmware's pixel loops compile to register work and stores with no call
// and no closure on the stack per pixel.
//
// Main-loop context only. The callers (the graphics library) keep coordinates
// on the screen and order the ends of lines and rectangles.
#pragma once

#include <cstdint>

#include "grlib/grlib.h"

namespace ssd2119 {

// Controller register indices.
constexpr std::uint16_t kRegOscillator = 0x00;
constexpr std::uint16_t kRegDriverOutput = 0x01;
constexpr std::uint16_t kRegDriveWaveform = 0x02;
constexpr std::uint16_t kRegDisplayControl = 0x07;
constexpr std::uint16_t kRegPowerControl2 = 0x0C;
constexpr std::uint16_t kRegPowerControl3 = 0x0D;
constexpr std::uint16_t kRegPowerControl4 = 0x0E;
constexpr std::uint16_t kRegSleep = 0x10;
constexpr std::uint16_t kRegEntryMode = 0x11;
constexpr std::uint16_t kRegPowerControl5 = 0x1E;
constexpr std::uint16_t kRegRamWrite = 0x22;
constexpr std::uint16_t kRegVcom = 0x28;
constexpr std::uint16_t kRegVerticalWindow = 0x44;
constexpr std::uint16_t kRegHorizontalWindowStart = 0x45;
constexpr std::uint16_t kRegHorizontalWindowEnd = 0x46;
constexpr std::uint16_t kRegXAddress = 0x4E;
constexpr std::uint16_t kRegYAddress = 0x4F;

constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 240;
constexpr std::int32_t kPixels = kWidth * kHeight;

// Entry mode (register 0x11):
//   15..8  0x68  65k-colour words from the serial interface
//   5      ID1   line counter: 1 increments, 0 decrements
//   4      ID0   column counter: 1 increments, 0 decrements
//   3      AM    0 advance along a line, 1 down a column
constexpr std::uint16_t kEntryModeBase = 0x6800;
constexpr std::uint16_t kEntryIncrementBoth = 0x0030;
constexpr std::uint16_t kEntryAlongColumn = 0x0008;
// Start-up: counters increment, advance along a line.
constexpr std::uint16_t kEntryModeStartUp = kEntryModeBase | kEntryIncrementBoth;
// Screen x grows as the controller column shrinks, so runs to the right or
// downwards on the screen decrement both counters.
constexpr std::uint16_t kEntryModeAlongLine = kEntryModeBase;
constexpr std::uint16_t kEntryModeAlongColumn = kEntryModeBase | kEntryAlongColumn;
static_assert(kEntryModeStartUp == 0x6830 && kEntryModeAlongLine == 0x6800 &&
              kEntryModeAlongColumn == 0x6808);

// Screen pixel (x, y) is controller column 319 - x, line 239 - y, formed in
// 16-bit unsigned arithmetic (off-screen values wrap and are sent as they are).
constexpr std::uint16_t ControllerColumn(std::int32_t i32X) {
  return static_cast<std::uint16_t>(kWidth - 1 - i32X);
}
constexpr std::uint16_t ControllerLine(std::int32_t i32Y) {
  return static_cast<std::uint16_t>(kHeight - 1 - i32Y);
}

// Vertical window word (register 0x44):
//   15..8  last controller line   (the screen's top row of the window)
//   7..0   first controller line  (the screen's bottom row)
constexpr std::uint16_t VerticalWindow(std::int32_t i32YMin, std::int32_t i32YMax) {
  return static_cast<std::uint16_t>(ControllerLine(i32YMin) * 256 + ControllerLine(i32YMax));
}

// Whole-panel window, the state every operation finds and leaves.
constexpr std::uint16_t kWindowStartAll = 0x0000;
constexpr std::uint16_t kWindowEndAll = kWidth - 1;
constexpr std::uint16_t kVerticalWindowAll = VerticalWindow(0, kHeight - 1);
static_assert(kWindowEndAll == 0x013F && kVerticalWindowAll == 0xEF00);

// 24-bit 0xRRGGBB to RGB565 (red 15..11, green 10..5, blue 4..0), truncating;
// bits above 23 have no effect.
[[gnu::always_inline]] constexpr std::uint32_t ColorTranslate(std::uint32_t ui32Value) {
  return ((ui32Value >> 8) & 0xF800) | ((ui32Value >> 5) & 0x07E0) | ((ui32Value >> 3) & 0x001F);
}

// A 3-byte palette entry holds blue, green, red (0xRRGGBB least significant byte first).
[[gnu::always_inline]] constexpr std::uint16_t PaletteColor(const std::uint8_t* pui8Palette,
                                                            std::uint32_t ui32Index) {
  const std::uint8_t* pui8Entry = pui8Palette + 3 * ui32Index;
  return static_cast<std::uint16_t>(ColorTranslate(pui8Entry[0] | (std::uint32_t{pui8Entry[1]} << 8) |
                                                   (std::uint32_t{pui8Entry[2]} << 16)));
}

// Bit 30 of the depth marks the library's first call for an image.
constexpr std::int32_t kDepthFirstCallFlag = 1 << 30;

template <typename Sink>
inline void RegisterWrite(Sink& sink, std::uint16_t ui16Index, std::uint16_t ui16Value) {
  sink.command(ui16Index);
  sink.data(ui16Value);
}

template <typename Sink>
inline void PixelRepeat(Sink& sink, std::int32_t i32Count, std::uint32_t ui32Value) {
  const auto ui16Value = static_cast<std::uint16_t>(ui32Value);
  sink.dataRun(i32Count, [ui16Value] { return ui16Value; });
}

// Entry mode, address counter at screen (x, y), RAM write index.
template <typename Sink>
inline void RunStart(Sink& sink, std::uint16_t ui16EntryMode, std::int32_t i32X, std::int32_t i32Y) {
  RegisterWrite(sink, kRegEntryMode, ui16EntryMode);
  RegisterWrite(sink, kRegXAddress, ControllerColumn(i32X));
  RegisterWrite(sink, kRegYAddress, ControllerLine(i32Y));
  sink.command(kRegRamWrite);
}

template <typename Sink>
inline void PixelDraw(Sink& sink, std::int32_t i32X, std::int32_t i32Y, std::uint32_t ui32Value) {
  RegisterWrite(sink, kRegXAddress, ControllerColumn(i32X));
  RegisterWrite(sink, kRegYAddress, ControllerLine(i32Y));
  sink.command(kRegRamWrite);
  sink.data(static_cast<std::uint16_t>(ui32Value));
}

// Both ends inclusive; nothing but the set-up when i32X2 < i32X1.
template <typename Sink>
inline void LineDrawH(Sink& sink, std::int32_t i32X1, std::int32_t i32X2, std::int32_t i32Y,
                      std::uint32_t ui32Value) {
  RunStart(sink, kEntryModeAlongLine, i32X1, i32Y);
  PixelRepeat(sink, i32X2 - i32X1 + 1, ui32Value);
}

template <typename Sink>
inline void LineDrawV(Sink& sink, std::int32_t i32X, std::int32_t i32Y1, std::int32_t i32Y2,
                      std::uint32_t ui32Value) {
  RunStart(sink, kEntryModeAlongColumn, i32X, i32Y1);
  PixelRepeat(sink, i32Y2 - i32Y1 + 1, ui32Value);
}

// All four edges inclusive. Narrows the window to the rectangle so the
// controller wraps each screen line back to its left edge, then restores the
// whole-panel window. The entry mode stays 0x6800.
template <typename Sink>
inline void RectFill(Sink& sink, const tRectangle& sRect, std::uint32_t ui32Value) {
  RegisterWrite(sink, kRegEntryMode, kEntryModeAlongLine);
  RegisterWrite(sink, kRegHorizontalWindowStart, ControllerColumn(sRect.i16XMax));
  RegisterWrite(sink, kRegHorizontalWindowEnd, ControllerColumn(sRect.i16XMin));
  RegisterWrite(sink, kRegVerticalWindow, VerticalWindow(sRect.i16YMin, sRect.i16YMax));
  RegisterWrite(sink, kRegXAddress, ControllerColumn(sRect.i16XMin));
  RegisterWrite(sink, kRegYAddress, ControllerLine(sRect.i16YMin));
  sink.command(kRegRamWrite);
  const std::int32_t i32Count = (sRect.i16XMax - sRect.i16XMin + 1) * (sRect.i16YMax - sRect.i16YMin + 1);
  PixelRepeat(sink, i32Count, ui32Value);
  RegisterWrite(sink, kRegHorizontalWindowStart, kWindowStartAll);
  RegisterWrite(sink, kRegHorizontalWindowEnd, kWindowEndAll);
  RegisterWrite(sink, kRegVerticalWindow, kVerticalWindowAll);
}

// The pixel words of a run, without its set-up. i32X0 is the first pixel's
// position in the first data byte (bit from the most significant end at depth
// 1, nibble parity at depth 4). Depths other than 1, 4, 8 and 16 (after
// clearing bit 30) send nothing; so does a count of 0 or below.
template <typename Sink>
inline void PixelRunWords(Sink& sink, std::int32_t i32X0, std::int32_t i32Count, std::int32_t i32BPP,
                          const std::uint8_t* pui8Data, const std::uint8_t* pui8Palette) {
  switch (i32BPP & ~kDepthFirstCallFlag) {
    case 1: {
      // Palette: two 32-bit words, background (0 bit) then foreground (1 bit).
      std::uint16_t ui16Colors[2];
      for (int i = 0; i < 2; ++i) {
        const std::uint8_t* pui8Word = pui8Palette + 4 * i;
        ui16Colors[i] = static_cast<std::uint16_t>(pui8Word[0] | (pui8Word[1] << 8));
      }
      // Positions beyond 0..7 never come from the library; masking keeps the shift in range.
      std::uint32_t ui32Bit = i32X0 & 7;
      // A byte is read only when one of its pixels is sent.
      sink.dataRun(
          i32Count, [&]() __attribute__((always_inline)) {
            const std::uint16_t ui16Word = ui16Colors[(*pui8Data >> (7 - ui32Bit)) & 1];
            if (++ui32Bit == 8) {
              ui32Bit = 0;
              ++pui8Data;
            }
            return ui16Word;
          });
      break;
    }
    case 4: {
      bool bLowNibble = (i32X0 & 1) != 0;
      sink.dataRun(
          i32Count, [&]() __attribute__((always_inline)) {
            const std::uint32_t ui32Byte = *pui8Data;
            std::uint16_t ui16Word;
            if (bLowNibble) {
              ui16Word = PaletteColor(pui8Palette, ui32Byte & 0x0F);
              ++pui8Data;
            } else {
              ui16Word = PaletteColor(pui8Palette, ui32Byte >> 4);
            }
            bLowNibble = !bLowNibble;
            return ui16Word;
          });
      break;
    }
    case 8:
      sink.dataRun(
          i32Count, [&]() __attribute__((always_inline)) { return PaletteColor(pui8Palette, *pui8Data++); });
      break;
    case 16:
      sink.dataRun(
          i32Count, [&]() __attribute__((always_inline)) {
            const auto ui16Word = static_cast<std::uint16_t>(pui8Data[0] | (pui8Data[1] << 8));
            pui8Data += 2;
            return ui16Word;
          });
      break;
    default:
      break;
  }
}

// i32Count pixels on screen line i32Y from column i32X to the right.
template <typename Sink>
inline void PixelDrawMultiple(Sink& sink, std::int32_t i32X, std::int32_t i32Y, std::int32_t i32X0,
                              std::int32_t i32Count, std::int32_t i32BPP, const std::uint8_t* pui8Data,
                              const std::uint8_t* pui8Palette) {
  RunStart(sink, kEntryModeAlongLine, i32X, i32Y);
  PixelRunWords(sink, i32X0, i32Count, i32BPP, pui8Data, pui8Palette);
}

}  // namespace ssd2119
