// PLACEHOLDER
#include "logo/logo.h"
// Defines the splash image array with a single element, so index 0 is the only valid read.
constinit const std::uint8_t g_VIRNlogoImage[] = {0};
