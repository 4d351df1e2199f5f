// GrImageDraw for our 4-bpp run-length format (grlib/image.h). A line is
// decoded at a time into a static buffer of packed nibbles and handed to the
// display as 4-bpp pixel runs; only the part inside the clip region is sent.
// Main-loop context only (the line buffer is shared).
#include "grlib/image.h"

#include "clip.h"
#include "grlib/grlib.h"

namespace {

// Pixels per display call; a wider visible line goes out in several runs.
constexpr std::int32_t kLinePixels = 320;
static_assert(kLinePixels % 2 == 0, "runs start on a byte boundary");

constinit std::uint8_t g_pui8Line[kLinePixels / 2]{};

// Collects the visible pixels of one line and sends them in runs.
struct LineWriter {
  const tContext* pContext;
  const std::uint8_t* pui8Palette;
  std::int32_t i32Y;
  std::int32_t i32RunX;   // screen column of the buffer's first pixel
  std::int32_t i32Count;  // pixels in the buffer
  std::int32_t i32Flags;  // bit 30 until the image's first run is sent
};

// Static like the line buffer, to keep GrImageDraw's frame small.
constinit LineWriter g_sWriter{};

void Flush(LineWriter* psWriter) {
  if (psWriter->i32Count == 0) {
    return;
  }
  const tDisplay* psDisplay = psWriter->pContext->psDisplay;
  psDisplay->pfnPixelDrawMultiple(psDisplay->pvDisplayData, psWriter->i32RunX, psWriter->i32Y, 0,
                                  psWriter->i32Count, 4 | psWriter->i32Flags, g_pui8Line,
                                  psWriter->pui8Palette);
  psWriter->i32RunX += psWriter->i32Count;
  psWriter->i32Count = 0;
  psWriter->i32Flags = 0;
}

void Put(LineWriter* psWriter, std::uint8_t ui8Colour, std::int32_t i32Pixels) {
  while (i32Pixels-- > 0) {
    std::uint8_t& ui8Byte = g_pui8Line[psWriter->i32Count / 2];
    ui8Byte = (psWriter->i32Count % 2 == 0) ? static_cast<std::uint8_t>(ui8Colour << 4)
                                            : static_cast<std::uint8_t>(ui8Byte | ui8Colour);
    if (++psWriter->i32Count == kLinePixels) {
      Flush(psWriter);
    }
  }
}

}  // namespace

std::int32_t GrImageWidthGet(const std::uint8_t* pui8Image) { return pui8Image[1] | (pui8Image[2] << 8); }

std::int32_t GrImageHeightGet(const std::uint8_t* pui8Image) { return pui8Image[3] | (pui8Image[4] << 8); }

void GrImageDraw(const tContext* pContext, const std::uint8_t* pui8Image, std::int32_t i32X,
                 std::int32_t i32Y) {
  if (pui8Image[0] != IMAGE_FMT_4BPP_COMP) {
    return;
  }
  const std::int32_t i32Width = GrImageWidthGet(pui8Image);
  const std::int32_t i32Height = GrImageHeightGet(pui8Image);
  const tRectangle& sClip = pContext->sClipRegion;
  // Image columns [i32First, i32Last] are visible.
  grlib::Span sColumns{0, i32Width - 1};
  if (!grlib::ClipSpan(&sColumns, sClip.i16XMin - i32X, sClip.i16XMax - i32X)) {
    return;
  }
  const std::uint8_t* pui8Palette = pui8Image + IMAGE_HEADER_BYTES;
  const std::uint8_t* pui8Data = pui8Palette + 3 * (pui8Image[5] + 1);
  LineWriter& sWriter = g_sWriter;
  sWriter = LineWriter{pContext, pui8Palette, 0, 0, 0, 0x40000000};
  for (std::int32_t i32Row = 0; i32Row < i32Height; ++i32Row) {
    sWriter.i32Y = i32Y + i32Row;
    if (sWriter.i32Y > sClip.i16YMax) {
      return;
    }
    const bool bVisible = sWriter.i32Y >= sClip.i16YMin;
    sWriter.i32RunX = i32X + sColumns.i32First;
    for (std::int32_t i32Column = 0; i32Column < i32Width;) {
      const std::uint8_t ui8Colour = *pui8Data >> 4;
      std::int32_t i32Run = *pui8Data++ & 0x0F;
      if (i32Run == 0) {
        i32Run = *pui8Data++ + IMAGE_LONG_RUN_BASE;
      }
      // A run that overshoots the line is cut at its end.
      grlib::Span sPixels{i32Column, i32Column + i32Run - 1};
      if (bVisible && grlib::ClipSpan(&sPixels, sColumns.i32First, sColumns.i32Last)) {
        Put(&sWriter, ui8Colour, sPixels.i32Last - sPixels.i32First + 1);
      }
      i32Column += i32Run;
    }
    Flush(&sWriter);
  }
}
