// SysCtlDelay's loop timing, with and without a level interrupt in the middle.
#include "image.h"

volatile uint32_t hits;

__attribute__((naked)) void SysCtlDelay(uint32_t count) {
  (void)count;
  __asm volatile("1: subs r0, #1\n bne 1b\n bx lr\n");
}

__attribute__((noinline)) void mark1(void) { __asm volatile(""); }
__attribute__((noinline)) void mark2(void) { __asm volatile(""); }
__attribute__((noinline)) void mark3(void) { __asm volatile(""); }
__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

void irqLine(void) { hits++; }

IMAGE_VECTORS(irqLine, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  REG32(NVIC_ISER0) = 1u << 0;
  mark1();
  SysCtlDelay(1000);
  mark2();
  SysCtlDelay(64000);  // 1000 and 64000 are both MOV.W immediates: equal call overhead
  mark3();
  done();
}
