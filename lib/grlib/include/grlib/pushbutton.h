// Rectangular push buttons.
#pragma once

#include <cstdint>

#include "grlib/widget.h"

constexpr std::uint32_t PB_STYLE_OUTLINE = 0x01;
// Without this style, a press or release changes the pressed state but triggers no repaint.
constexpr std::uint32_t PB_STYLE_FILL = 0x02;
constexpr std::uint32_t PB_STYLE_TEXT = 0x04;
constexpr std::uint32_t PB_STYLE_IMG = 0x08;
constexpr std::uint32_t PB_STYLE_TEXT_OPAQUE = 0x10;
constexpr std::uint32_t PB_STYLE_AUTO_REPEAT = 0x20;
constexpr std::uint32_t PB_STYLE_PRESSED = 0x40;
// With it, pfnOnClick runs on a release inside the button; without it, on the press.
constexpr std::uint32_t PB_STYLE_RELEASE_NOTIFY = 0x80;

struct tPushButtonWidget {
  // Must stay first: the message procedure casts the tWidget pointer to this struct.
  tWidget sBase;
  std::uint32_t ui32Style;
  std::uint32_t ui32FillColor;       // 0xRRGGBB
  std::uint32_t ui32PressFillColor;  // 0xRRGGBB
  std::uint32_t ui32OutlineColor;    // 0xRRGGBB
  std::uint32_t ui32TextColor;       // 0xRRGGBB
  const tFont* psFont;
  const char* pcText;
  const std::uint8_t* pui8Image;
  const std::uint8_t* pui8PressImage;
  std::uint16_t ui16AutoRepeatDelay;
  std::uint16_t ui16AutoRepeatRate;
  std::uint32_t ui32AutoRepeatCount;
  void (*pfnOnClick)(tWidget* psWidget);
};

// A release outside the button still clears PB_STYLE_PRESSED but returns 0, leaving the message
// unclaimed.
std::int32_t RectangularButtonMsgProc(tWidget* psWidget, std::uint32_t ui32Msg, std::uint32_t ui32Param1,
                                      std::uint32_t ui32Param2);
