// Floating-point unit access and exception stacking.
#pragma once

// Full access to coprocessors 10 and 11 (CPACR bits 23:20).
void FPUEnable();
// Clears FPCCR.ASPEN and LSPEN: exception entry saves no FP state. From then on
// no interrupt handler may execute a floating-point instruction.
void FPUStackingDisable();
