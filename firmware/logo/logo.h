// The 320 x 240 splash image, format 0x84 (4 bpp, compressed, 16-colour palette).
#pragma once

#include <cstdint>

extern const std::uint8_t g_VIRNlogoImage[];
