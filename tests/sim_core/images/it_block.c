// An interrupt pended by the first instruction of an ITE block, taken before
// the block's else slot: the handler must run outside the block, and the slot,
// whose condition fails, must still be skipped after the return.
#include "image.h"

volatile uint32_t firstRan, stackedXpsr, elseRan;

// Under a leaked IT state the else condition (EQ, false here) would skip the
// first instruction, which sets r0 from 0 to 1.
__attribute__((naked)) void irqIt(void) {
  __asm volatile(
      "movw r0, #1\n"
      "ldr r1, =firstRan\n str r0, [r1]\n"
      "ldr r2, [sp, #28]\n ldr r1, =stackedXpsr\n str r2, [r1]\n"
      "bx lr\n"
      ".ltorg\n");
}

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

__attribute__((naked)) void itScenario(void) {
  __asm volatile(
      "push {r4-r7, lr}\n"
      "ldr r4, =0xE000E200\n movs r5, #1\n movs r0, #0\n movs r7, #0\n"
      // The block's else slot starts a 1 KiB page, where the emulator starts a
      // new translation block and fgsim may take the pending interrupt.
      ".p2align 10\n"
      ".rept 509\n nop\n .endr\n"
      "cmp r5, #0\n"  // NE
      "ite ne\n"
      "strne r5, [r4]\n"  // pends IRQ 0
      "addeq r7, r7, #1\n"
      "ldr r4, =elseRan\n str r7, [r4]\n"
      "pop {r4-r7, pc}\n"
      ".ltorg\n");
}

IMAGE_VECTORS(irqIt, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  REG32(NVIC_ISER0) = 1u << 0;
  itScenario();
  done();
}
