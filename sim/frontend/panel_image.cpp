/*
 * Renders display memory as packed 24-bit RGB and can save it as a PNG. Each pixel gets its colour
 * and brightness from toRgb, panelImage repeats it `scale` times in both directions, and
 * writePanelPng passes the rows of that buffer to libpng. Nothing is kept between calls.
 */
#include "frontend/panel_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "board/board.h"

namespace fgsim {

namespace {

// An unlit panel still shows the picture faintly; 1/16 of its brightness.
constexpr unsigned kUnlitDivisor = 16;

}  // namespace

Rgb toRgb(std::uint16_t v, bool backlight) {
  // Multiplying before dividing keeps the precision: 0x10 gives 16 * 255 / 31 = 131. A plain shift
  // by 3 would top out at 248 instead of 255.
  const unsigned r = ((v >> 11) & 0x1F) * 255u / 31u;
  const unsigned g = ((v >> 5) & 0x3F) * 255u / 63u;
  const unsigned b = (v & 0x1F) * 255u / 31u;
  const unsigned d = backlight ? 1 : kUnlitDivisor;
  return Rgb{static_cast<std::uint8_t>(r / d), static_cast<std::uint8_t>(g / d),
             static_cast<std::uint8_t>(b / d)};
}

std::vector<std::uint8_t> panelImage(const std::vector<std::uint16_t>& screen, bool backlight, int scale) {
  const int width = kScreenWidth * scale;
  // The cast comes first so the whole product is computed in size_t. Scale 2 needs 640 * 480 * 3 =
  // 921600 bytes.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * kScreenHeight * scale * 3);
  for (int y = 0; y < kScreenHeight * scale; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division does the repeating: at scale 2, x 0 and 1 both read column 0. `screen`
      // must hold the full screen, as its size is not checked.
      const Rgb c = toRgb(screen[(y / scale) * kScreenWidth + x / scale], backlight);
      std::uint8_t* p = &image[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return image;
}

void writePanelPng(const std::string& path, const std::vector<std::uint16_t>& screen, bool backlight,
                   int scale) {
  const auto image = panelImage(screen, backlight, scale);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw std::runtime_error(path + ": cannot create file");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no error handlers given, libpng reports a failure in the calls below by jumping back here
  // with a nonzero result, which runs the cleanup. The null tests come first because png_jmpbuf
  // needs a valid `png`.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error(path + ": cannot write PNG");
  }
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&image[static_cast<std::size_t>(y) * width * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The bytes reach the file only at the flush; a full disk shows there or at the close.
  const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  // Saved now because fclose may overwrite errno.
  const int flushError = errno;
  // release() gives up ownership, so the deleter does not close the file a second time.
  const bool closed = std::fclose(file.release()) == 0;
  if (!flushed || !closed)
    throw std::runtime_error(path + ": cannot write PNG: " + std::strerror(flushed ? errno : flushError));
}

}  // namespace fgsim
