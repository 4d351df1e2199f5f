// PLACEHOLDER
#include "lcd_tools/touch.h"
void TouchScreenInit(std::uint32_t) {}
void TouchScreenCallbackSet(tTouchReceiver) {}
extern "C" void TouchScreenIntHandler() {
  for (;;) {
  }
}
