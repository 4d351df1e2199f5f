// GrImageDraw and our 4-bpp run-length format: the splash image against the
// picture its generator draws, encoder/decoder round trips, and clipping.
#include "grlib/image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framebuffer_display.h"
#include "grlib/grlib.h"
#include "indexed_picture.h"
#include "logo/logo.h"

namespace {

using framebuffer::Op;

constexpr std::uint16_t kPaper = 0x0841;

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framebuffer::Reset(kPaper);
    GrContextInit(&context, &g_sKentec320x240x16_SSD2119);
  }
  void TearDown() override {
    for (const std::string& violation : framebuffer::Violations()) {
      ADD_FAILURE() << "display contract broken: " << violation;
    }
  }
  // The screen expected after drawing `picture` at (x, y) inside `clip`.
  static framebuffer::Picture Expected(const imagegen::IndexedPicture& picture, int x0, int y0,
                                       const tRectangle& clip) {
    framebuffer::Picture want(framebuffer::kWidth * framebuffer::kHeight, kPaper);
    for (int y = clip.i16YMin; y <= clip.i16YMax; ++y) {
      for (int x = clip.i16XMin; x <= clip.i16XMax; ++x) {
        const int px = x - x0, py = y - y0;
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
        want[static_cast<std::size_t>(y) * framebuffer::kWidth + x] =
            framebuffer::Translate(picture.palette[picture.at(px, py)]);
      }
    }
    return want;
  }
  tContext context{};
};

TEST_F(ImageTest, SplashDecodesToTheGeneratorsPicture) {
  const imagegen::IndexedPicture source = imagegen::DrawSplash(SPLASH_FACE);
  ASSERT_EQ(g_VIRNlogoImage[0], 0x84);
  EXPECT_EQ(GrImageWidthGet(g_VIRNlogoImage), 320);
  EXPECT_EQ(GrImageHeightGet(g_VIRNlogoImage), 240);
  GrImageDraw(&context, g_VIRNlogoImage, 0, 0);
  EXPECT_EQ(framebuffer::CompareWith(Expected(source, 0, 0, {0, 0, 319, 239}), "splash"), 0u);

  // One 4-bpp run per line, the first flagged with bit 30.
  const auto runs = framebuffer::CallsOf(Op::PixelDrawMultiple);
  ASSERT_EQ(runs.size(), 240u);
  for (std::size_t y = 0; y < runs.size(); ++y) {
    EXPECT_EQ(runs[y].y1, static_cast<std::int32_t>(y));
    EXPECT_EQ(runs[y].x1, 0);
    EXPECT_EQ(runs[y].count, 320);
    EXPECT_EQ(runs[y].bpp, y == 0 ? 0x40000004 : 4) << "line " << y;
  }
  EXPECT_EQ(framebuffer::Calls().size(), runs.size()) << "nothing but pixel runs";
}

imagegen::IndexedPicture RandomPicture(int width, int height, int colours, unsigned seed) {
  std::mt19937 random(seed);
  imagegen::IndexedPicture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < colours; ++i) p.palette.push_back(random() & 0xFFFFFF);
  // Runs of every interesting length: single pixels, the 15/16 boundary of the
  // short form, and the 271/272 boundary of the long form.
  const int lengths[] = {1, 2, 15, 16, 17, 270, 271, 272, 300, 3};
  while (p.pixels.size() < static_cast<std::size_t>(width) * height) {
    const std::uint8_t colour = static_cast<std::uint8_t>(random() % colours);
    const int length = lengths[random() % std::size(lengths)];
    for (int i = 0; i < length && p.pixels.size() < static_cast<std::size_t>(width) * height; ++i) {
      p.pixels.push_back(colour);
    }
  }
  return p;
}

TEST_F(ImageTest, RoundTripsThroughTheEncoder) {
  struct Case {
    int width, height, colours;
    int x, y;
    tRectangle clip;
  };
  const Case cases[] = {
      {320, 240, 16, 0, 0, {0, 0, 319, 239}},       // whole screen
      {1, 1, 1, 5, 5, {0, 0, 319, 239}},            // one pixel, one colour
      {7, 300, 3, 100, -20, {0, 0, 319, 239}},      // odd width, taller than the screen
      {613, 50, 16, -100, 10, {0, 0, 319, 239}},    // wider than the line buffer, both edges cut
      {613, 50, 16, -293, 30, {0, 0, 319, 239}},    // only its right end shows
      {200, 120, 5, 250, 190, {0, 0, 319, 239}},    // hangs over the bottom-right corner
      {200, 120, 9, -37, -11, {0, 0, 319, 239}},    // hangs over the top-left corner
      {200, 120, 9, 10, 10, {51, 40, 99, 77}},      // clip region inside the picture
      {200, 120, 9, 10, 10, {211, 131, 300, 200}},  // clip region beside it: nothing drawn
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at (" << c.x << ", " << c.y << ")");
    const imagegen::IndexedPicture picture = RandomPicture(c.width, c.height, c.colours, seed++);
    const std::vector<std::uint8_t> image = imagegen::Encode(picture);
    framebuffer::Reset(kPaper);
    context.sClipRegion = c.clip;
    GrImageDraw(&context, image.data(), c.x, c.y);
    EXPECT_EQ(
        framebuffer::CompareWith(Expected(picture, c.x, c.y, c.clip), "round_trip_" + std::to_string(seed)),
        0u);
    EXPECT_TRUE(framebuffer::Violations().empty());
    for (const framebuffer::Call& run : framebuffer::CallsOf(Op::PixelDrawMultiple)) {
      EXPECT_LE(run.count, 320) << "runs fit the static line buffer";
    }
  }
}

TEST_F(ImageTest, LongRunsUseTheExtendedForm) {
  imagegen::IndexedPicture p;
  p.width = 300;
  p.height = 1;
  p.palette = {0x000000, 0xFFFFFF};
  p.pixels.assign(300, 1);
  const std::vector<std::uint8_t> image = imagegen::Encode(p);
  // Header, two palette entries, then 271 pixels (0x10 0xFF) and 29 pixels (0x10 0x0D).
  const std::vector<std::uint8_t> expected{0x84, 44,   1,    1,    0,    1,    0,    0,
                                           0,    0xFF, 0xFF, 0xFF, 0x10, 0xFF, 0x10, 13};
  EXPECT_EQ(image, expected);
}

TEST_F(ImageTest, OtherFormatsDrawNothing) {
  std::vector<std::uint8_t> image = imagegen::Encode(RandomPicture(10, 10, 4, 7));
  image[0] = 0x04;
  GrImageDraw(&context, image.data(), 0, 0);
  EXPECT_TRUE(framebuffer::Calls().empty());
}

TEST(ImageEncoder, RejectsWhatTheFormatCannotHold) {
  imagegen::IndexedPicture p = RandomPicture(4, 4, 3, 9);
  p.pixels[5] = 3;
  EXPECT_THROW(imagegen::Encode(p), std::invalid_argument);
  p = RandomPicture(4, 4, 3, 9);
  p.palette.resize(17, 0);
  EXPECT_THROW(imagegen::Encode(p), std::invalid_argument);
  p = RandomPicture(4, 4, 3, 9);
  p.pixels.pop_back();
  EXPECT_THROW(imagegen::Encode(p), std::invalid_argument);
}

}  // namespace
