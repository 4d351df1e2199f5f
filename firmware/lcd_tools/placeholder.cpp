// PLACEHOLDER
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"
#include "lcd_tools/touch.h"
void Kentec320x240x16_SSD2119Init(std::uint32_t) {}
constinit const tDisplay g_sKentec320x240x16_SSD2119{};
void TouchScreenInit(std::uint32_t) {}
void TouchScreenCallbackSet(tTouchReceiver) {}
extern "C" void TouchScreenIntHandler() {
  for (;;) {
  }
}
