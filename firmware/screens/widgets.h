// Button records and the widget-tree steps every screen repeats. Header-only:
// included by the screen modules. Main-loop context only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grlib/pushbutton.h"
#include "grlib/widget.h"
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"

// The screen bodies in these headers are forced inline: a screen change runs at the
// bottom of the button-callback chain, on the 512-byte stack that both
// interrupts share, and each helper left out of line would add a frame.
namespace screens {

using ClickHandler = void (*)(tWidget* psWidget);

// makeRect over a named box.
[[gnu::always_inline]] inline void drawBox(tRectangle* rect, const tRectangle& box, std::uint32_t colour,
                                           const char* text) {
  makeRect(rect, box.i16XMin, box.i16YMin, box.i16XMax, box.i16YMax, colour, text);
}

// Before a value box is drawn over an old text: the columns beside the box
// that its widest text can cover are cleared, so a narrower text leaves no
// pixel of a wider one.
[[gnu::always_inline]] inline void clearTextSpill(const tRectangle& box, const char* widest) {
  ::clearTextSpill(box.i16XMin, box.i16YMin, box.i16XMax, box.i16YMax, widest);
}

// A value box drawn over an old text.
[[gnu::always_inline]] inline void drawValueBox(tRectangle* rect, const tRectangle& box, const char* text,
                                                const char* widest) {
  clearTextSpill(box, widest);
  drawBox(rect, box, kColourValue, text);
}

// Filled button with a g_sFontCm20 caption (style 0x6); the callback runs on press.
constexpr tPushButtonWidget captionedButton(tRectangle position, const char* caption, std::uint32_t pressFill,
                                            ClickHandler onClick) {
  return tPushButtonWidget{{static_cast<std::int32_t>(sizeof(tPushButtonWidget)), nullptr, nullptr, nullptr,
                            &g_sKentec320x240x16_SSD2119, position, RectangularButtonMsgProc},
                           PB_STYLE_FILL | PB_STYLE_TEXT,
                           kColourButton,
                           pressFill,
                           kColourBlack,
                           kColourWhite,
                           &g_sFontCm20,
                           caption,
                           nullptr,
                           nullptr,
                           0,
                           0,
                           0,
                           onClick};
}

// Style 0: paints nothing, but a press inside still calls the callback.
constexpr tPushButtonWidget invisibleButton(tRectangle position, ClickHandler onClick) {
  return tPushButtonWidget{{static_cast<std::int32_t>(sizeof(tPushButtonWidget)), nullptr, nullptr, nullptr,
                            &g_sKentec320x240x16_SSD2119, position, RectangularButtonMsgProc},
                           0,
                           0,
                           0,
                           0,
                           0,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           0,
                           0,
                           0,
                           onClick};
}

// Appends each button to g_sRoot and queues its paint request (pre-order, not
// stopping on claim); the paint happens when the queue run reaches it.
template <std::size_t N>
[[gnu::always_inline]] inline void addButtons(tPushButtonWidget* const (&buttons)[N]) {
  static_assert(N <= WIDGET_PAINT_QUEUE_CAPACITY, "the paint queue holds this many requests");
  for (tPushButtonWidget* button : buttons) {
    WidgetAdd(&g_sRoot, &button->sBase);
    WidgetMessageQueueAdd(&button->sBase, WIDGET_MSG_PAINT, 0, 0, false, false);
  }
}

// Unlinks the buttons in the given order; nothing is repainted.
template <std::size_t N>
[[gnu::always_inline]] inline void removeButtons(tPushButtonWidget* const (&buttons)[N]) {
  for (tPushButtonWidget* button : buttons) WidgetRemove(&button->sBase);
}

// Screen change from inside a button callback: unlink the old screen's buttons,
// clear, build the next screen. A tap on a new button acts only if it was
// pressed after that button was painted (the finger may still be on the old
// NEXT): the library drops earlier pointer downs for it.
template <std::size_t N>
[[gnu::always_inline]] inline void changeScreen(tPushButtonWidget* const (&removalOrder)[N],
                                                void (*build)()) {
  removeButtons(removalOrder);
  clr_scrn_total();
  build();
}

}  // namespace screens
