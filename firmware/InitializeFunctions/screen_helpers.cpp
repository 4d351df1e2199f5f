// The shared drawing state of the screens and the three helpers every screen
// uses. Main-loop context only (start-up and button callbacks).
#include "InitializeFunctions/InitializeFunctions.h"
#include "grlib/grlib.h"

constinit tContext sContext{};
constinit char screenChar = 'a';
constinit tRectangle sRect{};
constinit tRectangle waveRect{};
constinit tRectangle FuncGenRect{};

namespace {

constexpr tRectangle kWholeScreen{0, 0, 319, 239};
constexpr tRectangle kPlotArea{0, 35, 319, 194};
// Grid of the plot area: three columns of lines, then four rows, drawn in this order.
constexpr std::int16_t kGridColumns[] = {159, 79, 239};
constexpr std::int16_t kGridRows[] = {35, 85, 135, 194};

}  // namespace

namespace {

// The columns makeRect's text takes in a box: its left edge and its width.
struct TextSpan {
  std::int32_t i32X;
  std::int32_t i32Width;
};

// Selects g_sFontCm14 (the font stays set). Signed division truncates toward zero.
TextSpan placeText(short minX, short maxX, const char* str) {
  GrContextFontSet(&sContext, &g_sFontCm14);
  const std::int32_t i32Width = GrStringWidthGet(&sContext, str, -1);
  return {(static_cast<std::int32_t>(minX) + maxX) / 2 - i32Width / 2, i32Width};
}

// The top row of the text cell; the baseline is halved unsigned.
std::int32_t textTop(short minY, short maxY) {
  return (static_cast<std::int32_t>(minY) + maxY) / 2 -
         static_cast<std::int32_t>(static_cast<std::uint32_t>(GrFontBaselineGet(&g_sFontCm14)) >> 1);
}

// The part of a text cell beside a box, filled by clearTextSpill.
constinit tRectangle g_sSpill{};

}  // namespace

void makeRect(tRectangle* rect_name, short minX, short minY, short maxX, short maxY, long colour,
              const char* str) {
  rect_name->i16XMin = minX;
  rect_name->i16YMin = minY;
  rect_name->i16XMax = maxX;
  rect_name->i16YMax = maxY;
  GrContextForegroundSet(&sContext, static_cast<std::uint32_t>(colour));
  GrRectFill(&sContext, rect_name);
  const TextSpan sPlace = placeText(minX, maxX, str);
  GrContextForegroundSet(&sContext, kColourWhite);
  GrStringDraw(&sContext, str, -1, sPlace.i32X, textTop(minY, maxY), false);
}

void clearTextSpill(short minX, short minY, short maxX, short maxY, const char* widest) {
  const TextSpan sPlace = placeText(minX, maxX, widest);
  const std::int32_t i32Top = textTop(minY, maxY);
  g_sSpill.i16YMin = static_cast<std::int16_t>(i32Top);
  g_sSpill.i16YMax = static_cast<std::int16_t>(i32Top + GrFontHeightGet(&g_sFontCm14) - 1);
  GrContextForegroundSet(&sContext, kColourBlack);
  if (sPlace.i32X < minX) {
    g_sSpill.i16XMin = static_cast<std::int16_t>(sPlace.i32X);
    g_sSpill.i16XMax = static_cast<std::int16_t>(minX - 1);
    GrRectFill(&sContext, &g_sSpill);
  }
  if (sPlace.i32X + sPlace.i32Width - 1 > maxX) {
    g_sSpill.i16XMin = static_cast<std::int16_t>(maxX + 1);
    g_sSpill.i16XMax = static_cast<std::int16_t>(sPlace.i32X + sPlace.i32Width - 1);
    GrRectFill(&sContext, &g_sSpill);
  }
}

void clr_scrn_total() {
  sRect = kWholeScreen;
  GrContextForegroundSet(&sContext, kColourBlack);
  GrRectFill(&sContext, &sRect);
  GrFlush(&sContext);
}

void clear_screen_grid() {
  waveRect = kPlotArea;
  GrContextForegroundSet(&sContext, kColourBlack);
  GrRectFill(&sContext, &waveRect);
  GrContextForegroundSet(&sContext, kColourGrid);
  for (std::int16_t i16X : kGridColumns) {
    GrLineDrawV(&sContext, i16X, kPlotArea.i16YMin, kPlotArea.i16YMax);
  }
  for (std::int16_t i16Y : kGridRows) {
    GrLineDrawH(&sContext, kPlotArea.i16XMin, kPlotArea.i16XMax, i16Y);
  }
}
