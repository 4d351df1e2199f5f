// PLACEHOLDER: empty bodies so the image links while the graphics library is written.
#include "grlib/grlib.h"
#include "grlib/pushbutton.h"
#include "grlib/widget.h"

constinit tWidget g_sRoot{};

void GrImageDraw(const tContext*, const std::uint8_t*, std::int32_t, std::int32_t) {}
void WidgetAdd(tWidget*, tWidget*) {}
void WidgetRemove(tWidget*) {}
std::int32_t WidgetMessageQueueAdd(tWidget*, std::uint32_t, std::uint32_t, std::uint32_t, bool, bool) { return 0; }
void WidgetMessageQueueProcess() {}
std::int32_t WidgetPointerMessage(std::uint32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t RectangularButtonMsgProc(tWidget*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
