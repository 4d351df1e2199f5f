// Text in our compact fonts (layout in grlib/font.h). Glyphs are drawn as
// their horizontal runs: a run of one pixel through pfnPixelDraw, longer runs
// through pfnLineDrawH, each clipped to the clip region. Nothing but glyph
// pixels is drawn unless the caller asks for an opaque background.
// Characters the font does not hold have no width and draw nothing.
#include "clip.h"
#include "grlib/font.h"
#include "grlib/grlib.h"

namespace {

// The glyph stream of `c`, or null when the font has none.
const std::uint8_t* GlyphOf(const tFont* pFont, char c) {
  const auto ui8Code = static_cast<std::uint8_t>(c);
  if (ui8Code < pFont->ui8First || ui8Code > pFont->ui8Last) {
    return nullptr;
  }
  return pFont->pui8Data + pFont->pui16Offset[ui8Code - pFont->ui8First];
}

// Characters of the string to draw: up to the NUL, and no more than
// i32Length when that is not negative.
bool More(const char* pcString, std::int32_t i32Index, std::int32_t i32Length) {
  return pcString[i32Index] != '\0' && (i32Length < 0 || i32Index < i32Length);
}

// Where the glyph being drawn goes. Kept static rather than passed down so
// the renderer's frames stay small on the shared stack: text is drawn in the
// main loop only, and the display operations never call back into it.
struct Pen {
  const tContext* pContext;
  std::int32_t i32X;    // pen position of the glyph
  std::int32_t i32Top;  // top row of the text cell
};
constinit Pen g_sPen{};

// i32Length glyph pixels from column i32Column (relative to the pen) on screen row i32Y.
void DrawRun(std::int32_t i32Column, std::int32_t i32Length, std::int32_t i32Y) {
  const tContext* pContext = g_sPen.pContext;
  grlib::Span sSpan{g_sPen.i32X + i32Column, g_sPen.i32X + i32Column + i32Length - 1};
  if (!grlib::ClipSpan(&sSpan, pContext->sClipRegion.i16XMin, pContext->sClipRegion.i16XMax)) {
    return;
  }
  const tDisplay* psDisplay = pContext->psDisplay;
  if (sSpan.i32First == sSpan.i32Last) {
    psDisplay->pfnPixelDraw(psDisplay->pvDisplayData, sSpan.i32First, i32Y, pContext->ui32Foreground);
  } else {
    psDisplay->pfnLineDrawH(psDisplay->pvDisplayData, sSpan.i32First, sSpan.i32Last, i32Y,
                            pContext->ui32Foreground);
  }
}

void DrawGlyph(const std::uint8_t* pui8Glyph) {
  std::int32_t i32Y = g_sPen.i32Top + pui8Glyph[1];
  std::uint32_t ui32Rows = pui8Glyph[2];
  const std::uint8_t* pui8Next = pui8Glyph + 3;
  for (; ui32Rows != 0; --ui32Rows, ++i32Y) {
    std::uint32_t ui32Runs = *pui8Next++;
    const tRectangle& sClip = g_sPen.pContext->sClipRegion;
    if (i32Y < sClip.i16YMin || i32Y > sClip.i16YMax) {
      pui8Next += 2 * ui32Runs;
      continue;
    }
    for (; ui32Runs != 0; --ui32Runs, pui8Next += 2) {
      DrawRun(static_cast<std::int8_t>(pui8Next[0]), pui8Next[1], i32Y);
    }
  }
}

// The opaque background: the text cell in the background colour, clipped.
void FillCell(const tContext* pContext, std::int32_t i32Width, std::int32_t i32X, std::int32_t i32Y) {
  grlib::Span sColumns{i32X, i32X + i32Width - 1};
  grlib::Span sRows{i32Y, i32Y + pContext->psFont->ui8Height - 1};
  const tRectangle& sClip = pContext->sClipRegion;
  if (!grlib::ClipSpan(&sColumns, sClip.i16XMin, sClip.i16XMax) ||
      !grlib::ClipSpan(&sRows, sClip.i16YMin, sClip.i16YMax)) {
    return;
  }
  const tRectangle sCell{
      static_cast<std::int16_t>(sColumns.i32First), static_cast<std::int16_t>(sRows.i32First),
      static_cast<std::int16_t>(sColumns.i32Last), static_cast<std::int16_t>(sRows.i32Last)};
  const tDisplay* psDisplay = pContext->psDisplay;
  psDisplay->pfnRectFill(psDisplay->pvDisplayData, &sCell, pContext->ui32Background);
}

// The glyphs of the string, from the pen position i32X, cell top i32Y.
[[gnu::noinline]] void DrawGlyphs(const tContext* pContext, const char* pcString, std::int32_t i32Length,
                                  std::int32_t i32X, std::int32_t i32Y) {
  const tFont* pFont = pContext->psFont;
  g_sPen = Pen{pContext, i32X, i32Y};
  for (std::int32_t i = 0; More(pcString, i, i32Length); ++i) {
    const std::uint8_t* pui8Glyph = GlyphOf(pFont, pcString[i]);
    if (pui8Glyph != nullptr) {
      DrawGlyph(pui8Glyph);
      g_sPen.i32X += pui8Glyph[0];
    }
  }
}

}  // namespace

std::int32_t GrFontBaselineGet(const tFont* pFont) { return pFont->ui8Baseline; }

std::int32_t GrFontHeightGet(const tFont* pFont) { return pFont->ui8Height; }

std::int32_t GrStringWidthGet(const tContext* pContext, const char* pcString, std::int32_t i32Length) {
  const tFont* pFont = pContext->psFont;
  std::int32_t i32Width = 0;
  for (std::int32_t i = 0; pFont != nullptr && More(pcString, i, i32Length); ++i) {
    const std::uint8_t* pui8Glyph = GlyphOf(pFont, pcString[i]);
    i32Width += pui8Glyph != nullptr ? pui8Glyph[0] : 0;
  }
  return i32Width;
}

void GrStringDraw(const tContext* pContext, const char* pcString, std::int32_t i32Length, std::int32_t i32X,
                  std::int32_t i32Y, bool bOpaque) {
  if (pContext->psFont == nullptr) {
    return;
  }
  if (bOpaque) {
    FillCell(pContext, GrStringWidthGet(pContext, pcString, i32Length), i32X, i32Y);
  }
  // A tail call: this frame is gone while the glyphs are drawn.
  DrawGlyphs(pContext, pcString, i32Length, i32X, i32Y);
}
