// PLACEHOLDER: replaced by the real implementation.
#include "InitializeFunctions/InitializeFunctions.h"

void system_init() {}
void EnableInterrupts() {}
void ms_delay(std::uint32_t) {}
