// Our small graphics library: drawing context, rectangles, lines, text and
// palette images, all ending in a display record's seven operations.
// Main-loop context only; nothing here is called from an interrupt.
#pragma once

#include <cstdint>

// Both corners inclusive.
struct tRectangle {
  std::int16_t i16XMin;
  std::int16_t i16YMin;
  std::int16_t i16XMax;
  std::int16_t i16YMax;
};

// A display as the library sees it. Colours passed to the operations are
// device colours, made by pfnColorTranslate. The library clips everything
// before it calls an operation, and orders the ends of lines and rectangles.
struct tDisplay {
  std::int32_t i32Size;
  void* pvDisplayData;
  std::uint16_t ui16Width;
  std::uint16_t ui16Height;
  void (*pfnPixelDraw)(void* pvDisplayData, std::int32_t i32X, std::int32_t i32Y, std::uint32_t ui32Value);
  // i32Count pixels on row i32Y from column i32X; i32X0 is the first pixel's position
  // inside the first data byte; i32BPP is 1, 4, 8 or 16 (bit 30 flags an image's first call).
  void (*pfnPixelDrawMultiple)(void* pvDisplayData, std::int32_t i32X, std::int32_t i32Y, std::int32_t i32X0,
                               std::int32_t i32Count, std::int32_t i32BPP, const std::uint8_t* pui8Data,
                               const std::uint8_t* pui8Palette);
  void (*pfnLineDrawH)(void* pvDisplayData, std::int32_t i32X1, std::int32_t i32X2, std::int32_t i32Y,
                       std::uint32_t ui32Value);
  void (*pfnLineDrawV)(void* pvDisplayData, std::int32_t i32X, std::int32_t i32Y1, std::int32_t i32Y2,
                       std::uint32_t ui32Value);
  void (*pfnRectFill)(void* pvDisplayData, const tRectangle* pRect, std::uint32_t ui32Value);
  std::uint32_t (*pfnColorTranslate)(void* pvDisplayData, std::uint32_t ui32Value);
  void (*pfnFlush)(void* pvDisplayData);
};

// A proportional bitmap font in our own compact format (see font.h).
struct tFont;

struct tContext {
  std::int32_t i32Size;
  const tDisplay* psDisplay;
  tRectangle sClipRegion;
  std::uint32_t ui32Foreground;  // device colour
  std::uint32_t ui32Background;  // device colour
  const tFont* psFont;
};

extern const tFont g_sFontCm14;  // 14 rows, baseline 11
extern const tFont g_sFontCm20;  // 22 rows, baseline 17

void GrContextInit(tContext* pContext, const tDisplay* pDisplay);
void GrContextFontSet(tContext* pContext, const tFont* pFont);
// ui32Value is 0xRRGGBB; the context keeps it as the display's device colour.
inline void GrContextForegroundSet(tContext* pContext, std::uint32_t ui32Value) {
  const tDisplay* psDisplay = pContext->psDisplay;
  pContext->ui32Foreground = psDisplay->pfnColorTranslate(psDisplay->pvDisplayData, ui32Value);
}
// Hands whatever the display buffers to the panel.
inline void GrFlush(const tContext* pContext) {
  pContext->psDisplay->pfnFlush(pContext->psDisplay->pvDisplayData);
}
void GrRectFill(const tContext* pContext, const tRectangle* pRect);
void GrLineDrawH(const tContext* pContext, std::int32_t i32X1, std::int32_t i32X2, std::int32_t i32Y);
void GrLineDrawV(const tContext* pContext, std::int32_t i32X, std::int32_t i32Y1, std::int32_t i32Y2);
// i32Length -1: up to the NUL.
std::int32_t GrStringWidthGet(const tContext* pContext, const char* pcString, std::int32_t i32Length);
// (i32X, i32Y) is the top-left of the text cell. Only glyph pixels are drawn, in the foreground;
// with bOpaque the text cell is first filled with the background colour.
void GrStringDraw(const tContext* pContext, const char* pcString, std::int32_t i32Length, std::int32_t i32X,
                  std::int32_t i32Y, bool bOpaque);
std::int32_t GrFontBaselineGet(const tFont* pFont);
std::int32_t GrFontHeightGet(const tFont* pFont);
// A palette image of our format (grlib/image.h, format byte 0x84: 4 bpp, compressed), top-left at
// (i32X, i32Y), clipped; other formats draw nothing.
void GrImageDraw(const tContext* pContext, const std::uint8_t* pui8Image, std::int32_t i32X,
                 std::int32_t i32Y);
