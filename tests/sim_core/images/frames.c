// The exception frame: alignment pad, stacked PC and xPSR, registers restored.
#include "image.h"

// The test finds these by symbol name. afterRegs holds r0 to r3, then r12.
volatile uint32_t handlerSp, stackedPc, stackedXpsr, spBefore, spAfter, afterRegs[5];

// Naked, because a compiler's push would move SP off the frame. PC is the frame's seventh word, at
// 24, and xPSR the eighth, at 28. Zeroing the registers means that their old values can only
// return from the frame.
__attribute__((naked)) void irqFrame(void) {
  __asm volatile(
      "mov r0, sp\n"
      "ldr r1, =handlerSp\n str r0, [r1]\n"
      "ldr r2, [r0, #24]\n ldr r1, =stackedPc\n str r2, [r1]\n"
      "ldr r2, [r0, #28]\n ldr r1, =stackedXpsr\n str r2, [r1]\n"
      "movs r0, #0\n movs r1, #0\n movs r2, #0\n movs r3, #0\n mov r12, r0\n"
      "bx lr\n"
      ".ltorg\n");
}

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

// r7 keeps the real SP while SP is forced to 4 mod 8: 0x3EC becomes 0x3E8, then 0x3E4. Writing 16
// pends IRQ 4.
__attribute__((naked)) void frameScenario(void) {
  __asm volatile(
      "push {r4-r7, lr}\n"
      "mov r7, sp\n"
      "mov r6, sp\n bic r6, r6, #7\n sub r6, r6, #4\n mov sp, r6\n"  // SP = 4 mod 8
      "ldr r4, =spBefore\n str r6, [r4]\n"
      "ldr r4, =0xE000E200\n movs r5, #16\n"
      "ldr r0, =0x11111111\n ldr r1, =0x22222222\n ldr r2, =0x33333333\n ldr r3, =0x44444444\n"
      "ldr r6, =0x55555555\n mov r12, r6\n"
      "str r5, [r4]\n dsb\n isb\n"
      ".global afterIsb\n .thumb_func\n afterIsb:\n"
      "ldr r4, =afterRegs\n str r0, [r4]\n str r1, [r4, #4]\n str r2, [r4, #8]\n str r3, [r4, #12]\n"
      "mov r6, r12\n str r6, [r4, #16]\n"
      "mov r6, sp\n ldr r4, =spAfter\n str r6, [r4]\n"
      "mov sp, r7\n"
      "pop {r4-r7, pc}\n"
      ".ltorg\n");
}

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, irqFrame);

void ResetISR(void) {
  // Bit 4 must match the vector slot given to irqFrame.
  REG32(NVIC_ISER0) = 1u << 4;
  frameScenario();
  done();
}
