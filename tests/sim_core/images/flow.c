// Known control flow for coverage and the cycle profile, one instruction a
// line (naked functions, so the compiler adds none): `leaf` called 5 times,
// a branch taken 2 of 5 times, IT conditions held 2 of 3 and 1 of 2 times, a function
// never called, an interrupt handler entered once, then a loop to the end.
// The markers after each line are how the test finds it.
#include "image.h"

__attribute__((naked)) void leaf(void) {
  __asm volatile("adds r0, r0, #1");  // @leaf-add
  __asm volatile("bx lr");            // @leaf-return
}

__attribute__((naked)) void never(void) {
  __asm volatile("bx lr");  // @never
}

// r1 = (r0 == 2)
__attribute__((naked)) void isTwo(void) {
  __asm volatile("cmp r0, #2");    // @two-cmp
  __asm volatile("ite eq");        // @two-it
  __asm volatile("moveq r1, #1");  // @two-then
  __asm volatile("movne r1, #0");  // @two-else
  __asm volatile("bx lr");         // @two-return
}

// r1 = (r0 < 0), the flags from MULS, which the interpreter does not run:
// the condition is taken from the flags the block leaves.
__attribute__((naked)) void negative(int value) {
  (void)value;
  __asm volatile("movs r1, #1");      // @neg-one
  __asm volatile("muls r1, r0, r1");  // @neg-muls
  __asm volatile("ite mi");           // @neg-it
  __asm volatile("movmi r1, #1");     // @neg-then
  __asm volatile("movpl r1, #0");     // @neg-else
  __asm volatile("bx lr");            // @neg-return
}

__attribute__((naked)) void scenario(void) {
  __asm volatile("push {r4, r5, lr}");   // @push
  __asm volatile("movs r4, #5");         // @count
  __asm volatile("movs r5, #0");         // @zero
  __asm volatile("1: bl leaf");          // @call
  __asm volatile("cmp r4, #3");          // @cmp
  __asm volatile("bgt 2f");              // @bgt
  __asm volatile("adds r5, r5, #1");     // @add
  __asm volatile("2: subs r4, r4, #1");  // @subs
  __asm volatile("bne 1b");              // @bne
  __asm volatile("pop {r4, r5, pc}");    // @pop
}

__attribute__((naked)) void irqFlow(void) {
  __asm volatile("movs r0, #7");  // @irq-move
  __asm volatile("bx lr");        // @irq-return
}

__attribute__((naked)) void twice(void) {
  __asm volatile("push {r4, lr}");  // @twice-push
  __asm volatile("movs r0, #2");    // @twice-two
  __asm volatile("bl isTwo");       // @twice-first
  __asm volatile("movs r0, #1");    // @twice-one
  __asm volatile("bl isTwo");       // @twice-second
  __asm volatile("movs r0, #2");    // @twice-again
  __asm volatile("bl isTwo");       // @twice-third
  __asm volatile("pop {r4, pc}");   // @twice-pop
}

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

IMAGE_VECTORS(irqFlow, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  scenario();
  twice();
  negative(-1);
  negative(3);
  REG32(NVIC_ISER0) = 1u << 0;
  REG32(NVIC_ISPR0) = 1u << 0;
  isb();
  done();
}
