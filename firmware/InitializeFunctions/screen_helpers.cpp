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

void makeRect(tRectangle* rect_name, short minX, short minY, short maxX, short maxY, long colour,
              const char* str) {
  rect_name->i16XMin = minX;
  rect_name->i16YMin = minY;
  rect_name->i16XMax = maxX;
  rect_name->i16YMax = maxY;
  GrContextForegroundSet(&sContext, static_cast<std::uint32_t>(colour));
  GrRectFill(&sContext, rect_name);
  GrContextFontSet(&sContext, &g_sFontCm14);
  GrContextForegroundSet(&sContext, kColourWhite);
  const std::int32_t i32Width = GrStringWidthGet(&sContext, str, -1);
  // Signed division truncates toward zero; the baseline is halved unsigned.
  const std::int32_t i32X = (static_cast<std::int32_t>(minX) + maxX) / 2 - i32Width / 2;
  const std::int32_t i32Y =
      (static_cast<std::int32_t>(minY) + maxY) / 2 -
      static_cast<std::int32_t>(static_cast<std::uint32_t>(GrFontBaselineGet(sContext.psFont)) >> 1);
  GrStringDraw(&sContext, str, -1, i32X, i32Y, false);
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
