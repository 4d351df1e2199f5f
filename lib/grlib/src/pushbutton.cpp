// Rectangular push buttons. A button paints itself in a private context on
// its own display, clipped to its position, so painting never disturbs the
// caller's context. Main-loop context (message delivery) only.
// Drawn styles: fill, outline, caption (transparent or opaque). Images
// (PB_STYLE_IMG) and auto-repeat (PB_STYLE_AUTO_REPEAT) are not supported:
// no button of this firmware uses them, and an image would add a deep
// drawing path to the shared stack.
#include "grlib/pushbutton.h"

#include "clip.h"

namespace {

bool Inside(const tRectangle& sRect, std::int32_t i32X, std::int32_t i32Y) {
  return i32X >= sRect.i16XMin && i32X <= sRect.i16XMax && i32Y >= sRect.i16YMin && i32Y <= sRect.i16YMax;
}

std::uint32_t Translate(const tDisplay* psDisplay, std::uint32_t ui32Colour) {
  return psDisplay->pfnColorTranslate(psDisplay->pvDisplayData, ui32Colour);
}

// The private paint context. Static rather than on the stack: painting runs
// in the main loop only and never re-enters itself.
constinit tContext g_sButtonContext{};

void Paint(const tPushButtonWidget* psButton) {
  const tDisplay* psDisplay = psButton->sBase.psDisplay;
  if (psDisplay == nullptr) {
    return;
  }
  const tRectangle& sPosition = psButton->sBase.sPosition;
  tContext& sContext = g_sButtonContext;
  GrContextInit(&sContext, psDisplay);
  if (!grlib::IntersectRect(&sContext.sClipRegion, grlib::OrderedRect(sPosition))) {
    return;
  }
  const std::uint32_t ui32Style = psButton->ui32Style;
  const bool bPressed = (ui32Style & PB_STYLE_PRESSED) != 0;
  const std::uint32_t ui32Fill = bPressed ? psButton->ui32PressFillColor : psButton->ui32FillColor;
  if ((ui32Style & PB_STYLE_FILL) != 0) {
    sContext.ui32Foreground = Translate(psDisplay, ui32Fill);
    GrRectFill(&sContext, &sPosition);
  }
  if ((ui32Style & PB_STYLE_OUTLINE) != 0) {
    sContext.ui32Foreground = Translate(psDisplay, psButton->ui32OutlineColor);
    GrLineDrawH(&sContext, sPosition.i16XMin, sPosition.i16XMax, sPosition.i16YMin);
    GrLineDrawH(&sContext, sPosition.i16XMin, sPosition.i16XMax, sPosition.i16YMax);
    GrLineDrawV(&sContext, sPosition.i16XMin, sPosition.i16YMin, sPosition.i16YMax);
    GrLineDrawV(&sContext, sPosition.i16XMax, sPosition.i16YMin, sPosition.i16YMax);
  }
  const std::int32_t i32CentreX = sPosition.i16XMin + (sPosition.i16XMax - sPosition.i16XMin + 1) / 2;
  const std::int32_t i32CentreY = sPosition.i16YMin + (sPosition.i16YMax - sPosition.i16YMin + 1) / 2;
  if ((ui32Style & PB_STYLE_TEXT) != 0 && psButton->psFont != nullptr && psButton->pcText != nullptr) {
    GrContextFontSet(&sContext, psButton->psFont);
    sContext.ui32Foreground = Translate(psDisplay, psButton->ui32TextColor);
    sContext.ui32Background = Translate(psDisplay, ui32Fill);
    GrStringDraw(
        &sContext, psButton->pcText, -1, i32CentreX - GrStringWidthGet(&sContext, psButton->pcText, -1) / 2,
        i32CentreY - GrFontBaselineGet(psButton->psFont) / 2, (ui32Style & PB_STYLE_TEXT_OPAQUE) != 0);
  }
}

std::int32_t Click(tPushButtonWidget* psButton, std::uint32_t ui32Msg, std::int32_t i32X, std::int32_t i32Y) {
  tWidget* psWidget = &psButton->sBase;
  const bool bInside = Inside(psWidget->sPosition, i32X, i32Y);
  if (ui32Msg == WIDGET_MSG_PTR_UP) {
    psButton->ui32Style &= ~PB_STYLE_PRESSED;
    if ((psButton->ui32Style & PB_STYLE_FILL) != 0) {
      Paint(psButton);
    }
    if (bInside && (psButton->ui32Style & PB_STYLE_RELEASE_NOTIFY) != 0 && psButton->pfnOnClick != nullptr) {
      psButton->pfnOnClick(psWidget);
    }
    return bInside ? 1 : 0;
  }
  if (!bInside) {
    return 0;
  }
  if (ui32Msg == WIDGET_MSG_PTR_DOWN) {
    psButton->ui32Style |= PB_STYLE_PRESSED;
    if ((psButton->ui32Style & PB_STYLE_FILL) != 0) {
      Paint(psButton);
    }
    if ((psButton->ui32Style & PB_STYLE_RELEASE_NOTIFY) == 0 && psButton->pfnOnClick != nullptr) {
      psButton->pfnOnClick(psWidget);
    }
  }
  return 1;
}

}  // namespace

std::int32_t RectangularButtonMsgProc(tWidget* psWidget, std::uint32_t ui32Msg, std::uint32_t ui32Param1,
                                      std::uint32_t ui32Param2) {
  // sBase is the first member, so the widget is the button record itself.
  auto* psButton = reinterpret_cast<tPushButtonWidget*>(psWidget);
  switch (ui32Msg) {
    case WIDGET_MSG_PAINT:
      Paint(psButton);
      return 1;
    case WIDGET_MSG_PTR_DOWN:
    case WIDGET_MSG_PTR_MOVE:
    case WIDGET_MSG_PTR_UP:
      return Click(psButton, ui32Msg, static_cast<std::int32_t>(ui32Param1),
                   static_cast<std::int32_t>(ui32Param2));
    default:
      return 0;
  }
}
