/*
 * Draws the graphics library's display calls into an in-memory screen and keeps a log that tests
 * can query. The library enters through the function table at the end; each drawing callback logs
 * its call, checks the coordinates, and then either records a violation or writes pixels through
 * Plot. Screen, calls and violations are globals shared by the whole process, so a test that needs
 * a clean start has to call Reset first. CompareWith checks the screen against an expected picture
 * and uses SavePng to leave both behind when they differ.
 */
#include "framebuffer_display.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace framebuffer {
namespace {

// Keeps its 320 * 240 = 76,800 entries for good: Reset refills it at its current size, and the
// indexing in Plot and PixelAt depends on that.
Picture g_screen(kWidth* kHeight, 0);
std::vector<Call> g_calls;
std::vector<std::string> g_violations;

bool OnScreen(std::int32_t x, std::int32_t y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

void Violation(const std::string& what) { g_violations.push_back(what); }

std::string Point(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Does no bounds check, so callers must have passed the coordinates through OnScreen. Only the low
// 16 bits of the value are kept.
void Plot(std::int32_t x, std::int32_t y, std::uint32_t value) {
  g_screen[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
      static_cast<std::uint16_t>(value & 0xFFFF);
}

// Device colour of a 3-byte palette entry stored blue, green, red.
std::uint16_t PaletteColour(const std::uint8_t* palette, unsigned index) {
  // Index 2 starts at byte 6. Bytes 0x10, 0x20, 0x30 form 0x302010, which Translate turns into
  // 0x3102.
  const std::uint8_t* entry = palette + 3 * index;
  return Translate(entry[0] | (entry[1] << 8) | (entry[2] << 16));
}

void PixelDraw(void*, std::int32_t x, std::int32_t y, std::uint32_t value) {
  // Logged before the check, so Calls also lists operations that were refused.
  g_calls.push_back({Op::PixelDraw, x, y, x, y, value});
  if (!OnScreen(x, y)) {
    Violation("PixelDraw off screen at " + Point(x, y));
    return;
  }
  Plot(x, y, value);
}

// Draws one run of packed pixels on a single row. The depth decides how x0 and the palette are
// used: 1 bpp counts x0 in bits from data, 4 bpp uses only its lowest bit, and 8 and 16 bpp ignore
// it.
void PixelDrawMultiple(void*, std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t count,
                       std::int32_t bpp, const std::uint8_t* data, const std::uint8_t* palette) {
  g_calls.push_back({Op::PixelDrawMultiple, x, y, x + count - 1, y, 0, x0, count, bpp});
  // An empty run is logged but is no violation; for count 0 the logged x2 is x - 1.
  if (count <= 0) {
    return;
  }
  if (!OnScreen(x, y) || !OnScreen(x + count - 1, y)) {
    Violation("PixelDrawMultiple run of " + std::to_string(count) + " leaves the screen from " + Point(x, y));
    return;
  }
  // Bit 30 is a flag on top of the depth, so 0x40000004 is drawn as 4 bpp.
  const std::int32_t depth = bpp & ~0x40000000;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t colour = 0;
    switch (depth) {
      case 1: {
        const std::int32_t bit = x0 + i;
        // The leftmost pixel is the highest bit: with x0 = 3 and i = 6, bit 9 is in data[1] and is
        // shifted down by 6.
        const bool set = (data[bit / 8] >> (7 - bit % 8)) & 1;
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
          // The 1 bpp palette is two 4-byte little-endian words that already hold device colours,
          // so they skip Translate, unlike the 3-byte entries used at 4 and 8 bpp.
          word |= static_cast<std::uint32_t>(palette[(set ? 4 : 0) + b]) << (8 * b);
        }
        colour = static_cast<std::uint16_t>(word & 0xFFFF);
        break;
      }
      case 4: {
        // data already points at the byte with the first pixel, so only the parity of x0 matters:
        // x0 = 5 starts at the low half of data[0].
        const std::int32_t nibble = (x0 & 1) + i;
        const std::uint8_t byte = data[nibble / 2];
        colour = PaletteColour(palette, (nibble % 2 == 0) ? (byte >> 4) : (byte & 0x0F));
        break;
      }
      case 8:
        colour = PaletteColour(palette, data[i]);
        break;
      case 16:
        // Pixels are little-endian device colours and need no palette.
        colour = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        break;
      default:
        // Reached on the first pixel, so an unknown depth adds one violation and draws nothing.
        Violation("PixelDrawMultiple with depth " + std::to_string(depth));
        return;
    }
    Plot(x + i, y, colour);
  }
}

void LineDrawH(void*, std::int32_t x1, std::int32_t x2, std::int32_t y, std::uint32_t value) {
  g_calls.push_back({Op::LineDrawH, x1, y, x2, y, value});
  // With the ends in order and both on screen, every pixel between them is too. Equal ends draw
  // one pixel.
  if (x2 < x1 || !OnScreen(x1, y) || !OnScreen(x2, y)) {
    Violation("LineDrawH " + std::to_string(x1) + ".." + std::to_string(x2) + " on row " + std::to_string(y));
    return;
  }
  for (std::int32_t x = x1; x <= x2; ++x) {
    Plot(x, y, value);
  }
}

void LineDrawV(void*, std::int32_t x, std::int32_t y1, std::int32_t y2, std::uint32_t value) {
  g_calls.push_back({Op::LineDrawV, x, y1, x, y2, value});
  if (y2 < y1 || !OnScreen(x, y1) || !OnScreen(x, y2)) {
    Violation("LineDrawV " + std::to_string(y1) + ".." + std::to_string(y2) + " on column " +
              std::to_string(x));
    return;
  }
  for (std::int32_t y = y1; y <= y2; ++y) {
    Plot(x, y, value);
  }
}

void RectFill(void*, const tRectangle* rect, std::uint32_t value) {
  g_calls.push_back({Op::RectFill, rect->i16XMin, rect->i16YMin, rect->i16XMax, rect->i16YMax, value});
  // Both corners are inclusive, so (0, 0)-(319, 239) fills the screen; checking order and two
  // corners covers the whole area.
  if (rect->i16XMax < rect->i16XMin || rect->i16YMax < rect->i16YMin ||
      !OnScreen(rect->i16XMin, rect->i16YMin) || !OnScreen(rect->i16XMax, rect->i16YMax)) {
    Violation("RectFill " + Point(rect->i16XMin, rect->i16YMin) + "-" + Point(rect->i16XMax, rect->i16YMax));
    return;
  }
  for (std::int32_t y = rect->i16YMin; y <= rect->i16YMax; ++y) {
    for (std::int32_t x = rect->i16XMin; x <= rect->i16XMax; ++x) {
      Plot(x, y, value);
    }
  }
}

std::uint32_t ColorTranslate(void*, std::uint32_t value) {
  // Logs the untranslated argument, whereas the values logged by the drawing calls are the ones
  // Plot stores without translation.
  g_calls.push_back({Op::ColorTranslate, 0, 0, 0, 0, value});
  return Translate(value);
}

void Flush(void*) { g_calls.push_back({Op::Flush}); }

std::string OutputPath(const std::string& file) {
  const char* dir = std::getenv("FGEN_TEST_OUTPUT_DIR");
  // An empty variable counts as unset; otherwise the path would start at the root directory.
  return (dir != nullptr && *dir != '\0') ? std::string(dir) + "/" + file : file;
}

}  // namespace

void Reset(std::uint16_t colour) {
  g_screen.assign(g_screen.size(), colour);
  g_calls.clear();
  g_violations.clear();
}

std::uint16_t PixelAt(int x, int y) {
  if (!OnScreen(x, y)) {
    throw std::out_of_range("framebuffer::PixelAt" + Point(x, y) + " is off the screen");
  }
  return g_screen[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
}

// Returns a copy, which later drawing leaves unchanged.
Picture Snapshot() { return g_screen; }

// Returns the live log: later operations add to it and Reset or ClearCalls empties it, so copy it
// to keep it.
const std::vector<Call>& Calls() { return g_calls; }

std::vector<Call> CallsOf(Op op) {
  std::vector<Call> out;
  for (const Call& call : g_calls) {
    if (call.op == op) {
      out.push_back(call);
    }
  }
  return out;
}

void ClearCalls() { g_calls.clear(); }

const std::vector<std::string>& Violations() { return g_violations; }

void SavePng(const Picture& picture, const std::string& path) {
  // Checked before the file is opened, so a picture of the wrong size neither truncates an
  // existing file nor is read past its end.
  if (picture.size() != static_cast<std::size_t>(kWidth) * kHeight) {
    throw std::runtime_error("SavePng " + path + ": picture is not 320 x 240");
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error("SavePng: cannot open " + path + " for writing");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then returns non-zero, so the
  // write calls below need no checks of their own. The null tests come first because png_jmpbuf
  // needs a valid png.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("SavePng: libpng failed writing " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(3 * kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint16_t c = picture[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
      // Widen 5/6/5 bits back to 8 by repeating the top bits.
      const unsigned r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
      // Red 16 becomes 128 | 4 = 132 and red 31 becomes 248 | 7 = 255; the shift alone would leave
      // white at 248.
      row[3 * x] = static_cast<png_byte>((r << 3) | (r >> 2));
      row[3 * x + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
      row[3 * x + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(file) != 0) {
    throw std::runtime_error("SavePng: error closing " + path);
  }
}

std::size_t CompareWith(const Picture& want, const std::string& name) {
  if (want.size() != g_screen.size()) {
    throw std::invalid_argument("CompareWith " + name + ": expected picture is not 320 x 240");
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    differing += want[i] != g_screen[i] ? 1 : 0;
  }
  if (differing != 0) {
    const std::string got = OutputPath(name + ".got.png");
    const std::string wanted = OutputPath(name + ".want.png");
    // An exception from SavePng passes to the caller, who then gets no count.
    SavePng(g_screen, got);
    SavePng(want, wanted);
    std::fprintf(stderr, "%s: %zu pixels differ; wrote %s and %s\n", name.c_str(), differing, got.c_str(),
                 wanted.c_str());
  }
  return differing;
}

}  // namespace framebuffer

// Entries are positional and must follow the field order of tDisplay. The null pointer is the
// driver data handed to each callback, which they all ignore. constinit has the table ready before
// any dynamic initialiser runs.
constinit const tDisplay g_sKentec320x240x16_SSD2119{
    sizeof(tDisplay),       nullptr,
    framebuffer::kWidth,    framebuffer::kHeight,
    framebuffer::PixelDraw, framebuffer::PixelDrawMultiple,
    framebuffer::LineDrawH, framebuffer::LineDrawV,
    framebuffer::RectFill,  framebuffer::ColorTranslate,
    framebuffer::Flush,
};
