// Floating-point unit access and lazy stacking. Main-loop (start-up) context.
#include "driverlib/fpu.h"
#include "hw/tm4c123gh6pm.h"

void FPUEnable() { hw::Register{hw::CPACR}.set(hw::CPACR_CP10_CP11_FULL); }

void FPUStackingDisable() { hw::Register{hw::FPCCR}.clear(hw::FPCCR_ASPEN | hw::FPCCR_LSPEN); }
