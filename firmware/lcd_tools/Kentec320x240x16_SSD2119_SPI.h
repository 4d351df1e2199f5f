// SSD2119 320 x 240 LCD on SSI2 (PB4 clock, PB7 data), chip select PA4,
// data/command PA5, reset PD7, backlight PF2.
#pragma once

#include <cstdint>

#include "grlib/grlib.h"

void Kentec320x240x16_SSD2119Init(std::uint32_t ui32SysClock);

extern const tDisplay g_sKentec320x240x16_SSD2119;
