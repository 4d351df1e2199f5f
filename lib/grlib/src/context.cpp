// Drawing context, rectangle fill and straight lines. Every call clips to the
// context's clip region and orders the ends before it reaches the display, so
// the display operations only ever see on-screen, ordered coordinates.
#include "clip.h"
#include "grlib/grlib.h"

void GrContextInit(tContext* pContext, const tDisplay* pDisplay) {
  pContext->i32Size = sizeof(tContext);
  pContext->psDisplay = pDisplay;
  pContext->sClipRegion.i16XMin = 0;
  pContext->sClipRegion.i16YMin = 0;
  pContext->sClipRegion.i16XMax = static_cast<std::int16_t>(pDisplay->ui16Width - 1);
  pContext->sClipRegion.i16YMax = static_cast<std::int16_t>(pDisplay->ui16Height - 1);
  pContext->ui32Foreground = 0;
  pContext->ui32Background = 0;
  pContext->psFont = nullptr;
}

void GrContextFontSet(tContext* pContext, const tFont* pFont) { pContext->psFont = pFont; }

// The clipped rectangle handed to the display. Static so that the call to the
// display is a tail call and GrRectFill adds no frame to the shared stack;
// drawing runs in the main loop only and the display never calls back.
namespace {
constinit tRectangle g_sFillRect{};
}  // namespace

void GrRectFill(const tContext* pContext, const tRectangle* pRect) {
  g_sFillRect = grlib::OrderedRect(*pRect);
  if (!grlib::IntersectRect(&g_sFillRect, pContext->sClipRegion)) {
    return;
  }
  const tDisplay* psDisplay = pContext->psDisplay;
  psDisplay->pfnRectFill(psDisplay->pvDisplayData, &g_sFillRect, pContext->ui32Foreground);
}

void GrLineDrawH(const tContext* pContext, std::int32_t i32X1, std::int32_t i32X2, std::int32_t i32Y) {
  grlib::Span sSpan = grlib::OrderedSpan(i32X1, i32X2);
  const tRectangle& sClip = pContext->sClipRegion;
  if (i32Y < sClip.i16YMin || i32Y > sClip.i16YMax ||
      !grlib::ClipSpan(&sSpan, sClip.i16XMin, sClip.i16XMax)) {
    return;
  }
  const tDisplay* psDisplay = pContext->psDisplay;
  psDisplay->pfnLineDrawH(psDisplay->pvDisplayData, sSpan.i32First, sSpan.i32Last, i32Y,
                          pContext->ui32Foreground);
}

void GrLineDrawV(const tContext* pContext, std::int32_t i32X, std::int32_t i32Y1, std::int32_t i32Y2) {
  grlib::Span sSpan = grlib::OrderedSpan(i32Y1, i32Y2);
  const tRectangle& sClip = pContext->sClipRegion;
  if (i32X < sClip.i16XMin || i32X > sClip.i16XMax ||
      !grlib::ClipSpan(&sSpan, sClip.i16YMin, sClip.i16YMax)) {
    return;
  }
  const tDisplay* psDisplay = pContext->psDisplay;
  psDisplay->pfnLineDrawV(psDisplay->pvDisplayData, i32X, sSpan.i32First, sSpan.i32Last,
                          pContext->ui32Foreground);
}
