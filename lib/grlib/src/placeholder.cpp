// PLACEHOLDER: empty bodies so the image links while the graphics library is written.
#include "grlib/grlib.h"
#include "grlib/pushbutton.h"
#include "grlib/widget.h"

#include "grlib/font.h"

constinit const tFont g_sFontCm14{14, 11, 0, 0, nullptr, nullptr};
constinit const tFont g_sFontCm20{22, 17, 0, 0, nullptr, nullptr};
constinit tWidget g_sRoot{};

std::int32_t GrStringWidthGet(const tContext*, const char*, std::int32_t) { return 0; }
void GrStringDraw(const tContext*, const char*, std::int32_t, std::int32_t, std::int32_t, bool) {}
std::int32_t GrFontBaselineGet(const tFont*) { return 0; }
std::int32_t GrFontHeightGet(const tFont*) { return 0; }
void GrImageDraw(const tContext*, const std::uint8_t*, std::int32_t, std::int32_t) {}
void WidgetAdd(tWidget*, tWidget*) {}
void WidgetRemove(tWidget*) {}
std::int32_t WidgetMessageQueueAdd(tWidget*, std::uint32_t, std::uint32_t, std::uint32_t, bool, bool) { return 0; }
void WidgetMessageQueueProcess() {}
std::int32_t WidgetPointerMessage(std::uint32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t RectangularButtonMsgProc(tWidget*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
