// The speed loop of `make bench`: ITERATIONS turns of register arithmetic and
// an SRAM store, touching no peripheral, then a semihosting exit (bkpt 0xAB,
// SYS_EXIT, application exit), where fgsim and QEMU's lm3s6965evb both end
// the run with status 0 at the same instruction.
#include "image.h"

#ifndef ITERATIONS
#define ITERATIONS 85714286u  // 7 instructions a turn: 6e8 in all
#endif

volatile uint32_t sink[16];

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint32_t i = ITERATIONS; i != 0; --i) {
    a = a * 33u + i;
    b ^= a >> 3;
    sink[i & 15u] = b;
  }
  register uint32_t operation __asm("r0") = 0x18;  // SYS_EXIT
  register uint32_t reason __asm("r1") = 0x20026;  // ADP_Stopped_ApplicationExit
  __asm volatile("bkpt 0xab" ::"r"(operation), "r"(reason));
  for (;;) {
  }
}
