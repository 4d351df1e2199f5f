// The second speed loop of `make bench`: a counter in SRAM counted up to
// ITERATIONS, each turn a load, an add, a store and a load and compare of the
// volatile global (no peripheral), then the semihosting exit of loop.c.
#include "image.h"

#ifndef ITERATIONS
#define ITERATIONS 100000000u
#endif

volatile uint32_t counter;

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  for (counter = 0; counter < ITERATIONS; counter++) {
  }
  register uint32_t operation __asm("r0") = 0x18;  // SYS_EXIT
  register uint32_t reason __asm("r1") = 0x20026;  // ADP_Stopped_ApplicationExit
  __asm volatile("bkpt 0xab" ::"r"(operation), "r"(reason));
  for (;;) {
  }
}
