// PLACEHOLDER
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"
void Kentec320x240x16_SSD2119Init(std::uint32_t) {}
constinit const tDisplay g_sKentec320x240x16_SSD2119{};
