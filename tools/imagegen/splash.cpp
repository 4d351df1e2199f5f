// The splash picture, drawn from scratch: a dark panel with the product name,
// a subtitle, and two channel traces (a sine and a square wave) over a faint
// grid, in seven flat colours. Text is rasterised monochrome so every pixel
// is one palette colour and the runs stay long.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <stdexcept>

#include "indexed_picture.h"

namespace imagegen {

namespace {

enum Colour : std::uint8_t { kNavy, kWhite, kYellow, kCyan, kGridBlue, kRed, kGrey, kColourCount };

const std::uint32_t kPalette[kColourCount] = {0x0A1030, 0xFFFFFF, 0xFFD700, 0x00CED1,
                                              0x283C64, 0xB22222, 0x696969};

constexpr int kWidth = 320;
constexpr int kHeight = 240;

void Fill(IndexedPicture* p, int x1, int y1, int x2, int y2, std::uint8_t colour) {
  for (int y = std::max(y1, 0); y <= std::min(y2, p->height - 1); ++y) {
    for (int x = std::max(x1, 0); x <= std::min(x2, p->width - 1); ++x) p->at(x, y) = colour;
  }
}

class Typesetter {
 public:
  explicit Typesetter(const std::string& facePath) : path_(facePath) {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType failed to start");
    if (FT_New_Face(library_, facePath.c_str(), 0, &face_) != 0) {
      FT_Done_FreeType(library_);
      throw std::runtime_error(facePath + ": FreeType cannot open the face");
    }
  }
  ~Typesetter() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  // Draws text centred on centreX with its baseline on row baseline.
  void Centred(IndexedPicture* p, int pixels, const std::string& text, int centreX, int baseline,
               std::uint8_t colour) {
    Draw(p, pixels, text, centreX - Width(pixels, text) / 2, baseline, colour);
  }

  void Draw(IndexedPicture* p, int pixels, const std::string& text, int x, int baseline,
            std::uint8_t colour) {
    SetSize(pixels);
    for (char c : text) {
      Load(c);
      const FT_GlyphSlot slot = face_->glyph;
      for (unsigned r = 0; r < slot->bitmap.rows; ++r) {
        const unsigned char* line = slot->bitmap.buffer + static_cast<long>(r) * slot->bitmap.pitch;
        for (unsigned col = 0; col < slot->bitmap.width; ++col) {
          if (((line[col / 8] >> (7 - col % 8)) & 1) == 0) continue;
          const int px = x + slot->bitmap_left + static_cast<int>(col);
          const int py = baseline - slot->bitmap_top + static_cast<int>(r);
          if (px >= 0 && px < p->width && py >= 0 && py < p->height) p->at(px, py) = colour;
        }
      }
      x += static_cast<int>((slot->advance.x + 32) >> 6);
    }
  }

  int Width(int pixels, const std::string& text) {
    SetSize(pixels);
    int width = 0;
    for (char c : text) {
      Load(c);
      width += static_cast<int>((face_->glyph->advance.x + 32) >> 6);
    }
    return width;
  }

 private:
  void SetSize(int pixels) {
    if (FT_Set_Pixel_Sizes(face_, 0, pixels) != 0) throw std::runtime_error(path_ + ": cannot set the size");
  }
  void Load(char c) {
    if (FT_Load_Char(face_, static_cast<unsigned char>(c),
                     FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT) != 0) {
      throw std::runtime_error(path_ + ": cannot render '" + std::string(1, c) + "'");
    }
  }

  std::string path_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// A trace three pixels thick through the points (x, y(x)); steep steps are
// joined by vertical strokes so the line has no gaps.
template <typename Curve>
void Trace(IndexedPicture* p, int x1, int x2, Curve y, std::uint8_t colour) {
  int previous = y(x1);
  for (int x = x1; x <= x2; ++x) {
    const int current = y(x);
    Fill(p, x - 1, std::min(previous, current) - 1, x + 1, std::max(previous, current) + 1, colour);
    previous = current;
  }
}

}  // namespace

IndexedPicture DrawSplash(const std::string& facePath) {
  IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.palette.assign(std::begin(kPalette), std::end(kPalette));
  p.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, kNavy);

  // Frame and title band.
  Fill(&p, 0, 0, kWidth - 1, 3, kRed);
  Fill(&p, 0, kHeight - 4, kWidth - 1, kHeight - 1, kRed);
  Typesetter type(facePath);
  type.Centred(&p, 64, "VIRN", kWidth / 2, 70, kWhite);
  type.Centred(&p, 16, "Two-Channel Function Generator", kWidth / 2, 97, kGrey);

  // Plot area with a faint grid, then the two traces.
  constexpr int kTop = 114, kBottom = 226, kLeft = 52, kRight = 308;
  for (int x = kLeft; x <= kRight; x += 64) Fill(&p, x, kTop, x, kBottom, kGridBlue);
  for (int y = kTop; y <= kBottom; y += 28) Fill(&p, kLeft, y, kRight, y, kGridBlue);
  type.Draw(&p, 14, "CH1", 8, 150, kYellow);
  type.Draw(&p, 14, "CH2", 8, 205, kCyan);
  constexpr double kPi = 3.14159265358979323846;
  Trace(
      &p, kLeft + 2, kRight - 2,
      [](int x) { return 145 - static_cast<int>(std::lround(22.0 * std::sin(2.0 * kPi * (x - 54) / 64.0))); },
      kYellow);
  Trace(
      &p, kLeft + 2, kRight - 2, [](int x) { return ((x - 54) / 32) % 2 == 0 ? 186 : 214; }, kCyan);
  return p;
}

}  // namespace imagegen
