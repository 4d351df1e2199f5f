// WFI: the core sleeps until an interrupt, then runs its handler and goes on.
#include "image.h"

volatile uint32_t wakeups;

__attribute__((noinline)) void awake(void) { __asm volatile(""); }
__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

void irqWake(void) { wakeups++; }

IMAGE_VECTORS(irqWake, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  REG32(NVIC_ISER0) = 1u << 0;
  __asm volatile("wfi");
  awake();
  done();
}
