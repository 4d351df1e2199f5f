// Known control flow for coverage and the cycle profile, one instruction a
// line (naked functions, so the compiler adds none): `leaf` called 5 times,
// a branch taken 2 of 5 times, IT conditions held 2 of 3 and 1 of 2 times,
// two IT conditions on the FPU's compares in one block (held 1 of 3 and 2 of
// 3 times), an IT in a polling loop, a function never called, an interrupt
// handler entered once, then a loop to the end.
// The markers after each line are how the test finds it.
#include "image.h"

#define SSI2_CR0 0x4000A000u
#define SSI2_CR1 0x4000A004u
#define SSI2_CPSR 0x4000A010u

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

// r1 = (r0 < 0), the flags from MULS.
__attribute__((naked)) void negative(int value) {
  (void)value;
  __asm volatile("movs r1, #1");      // @neg-one
  __asm volatile("muls r1, r0, r1");  // @neg-muls
  __asm volatile("ite mi");           // @neg-it
  __asm volatile("movmi r1, #1");     // @neg-then
  __asm volatile("movpl r1, #0");     // @neg-else
  __asm volatile("bx lr");            // @neg-return
}

// r1 = (s0 == s1), r2 = (s0 > s2) when so: both IT blocks in one block,
// their flags from VCMP, moved from the FPU by VMRS.
__attribute__((naked)) void floatCompare(void) {
  __asm volatile(".fpu fpv4-sp-d16");       // the image is built for no FPU; the chip has one
  __asm volatile("vcmp.f32 s0, s1");        // @float-cmp-equal
  __asm volatile("vmrs APSR_nzcv, fpscr");  // @float-flags-equal
  __asm volatile("ite eq");                 // @float-it-equal
  __asm volatile("moveq r1, #1");           // @float-equal
  __asm volatile("movne r1, #0");           // @float-unequal
  __asm volatile("vcmp.f32 s0, s2");        // @float-cmp-greater
  __asm volatile("vmrs APSR_nzcv, fpscr");  // @float-flags-greater
  __asm volatile("it gt");                  // @float-it-greater
  __asm volatile("movgt r2, #1");           // @float-greater
  __asm volatile("bx lr");                  // @float-return
}

// floatCompare on (1, 1, 2), (2, 1, 1) and (1, 2, 0.5): equal once, greater twice.
__attribute__((naked)) void floats(void) {
  __asm volatile(".fpu fpv4-sp-d16");
  __asm volatile("push {r4, lr}");      // @floats-push
  __asm volatile("vmov.f32 s0, #1.0");  // @floats-first-s0
  __asm volatile("vmov.f32 s1, #1.0");  // @floats-first-s1
  __asm volatile("vmov.f32 s2, #2.0");  // @floats-first-s2
  __asm volatile("bl floatCompare");    // @floats-first
  __asm volatile("vmov.f32 s0, #2.0");  // @floats-second-s0
  __asm volatile("vmov.f32 s2, #1.0");  // @floats-second-s2
  __asm volatile("bl floatCompare");    // @floats-second
  __asm volatile("vmov.f32 s0, #1.0");  // @floats-third-s0
  __asm volatile("vmov.f32 s1, #2.0");  // @floats-third-s1
  __asm volatile("vmov.f32 s2, #0.5");  // @floats-third-s2
  __asm volatile("bl floatCompare");    // @floats-third
  __asm volatile("pop {r4, pc}");       // @floats-pop
}

// Sends a byte on SSI2 and waits while it is busy: r2 = 1 each busy turn, 0
// at the last. The busy turns repeat exactly, which the shortcuts make themselves.
__attribute__((naked)) void sendAndPoll(void) {
  __asm volatile("ldr r3, =0x4000A000");   // SSI2: DR at 8, SR at 12 (BSY bit 4)
  __asm volatile("movs r0, #0x5A");        // @poll-byte
  __asm volatile("str r0, [r3, #8]");      // @poll-send
  __asm volatile("1: ldr r1, [r3, #12]");  // @poll-read
  __asm volatile("tst r1, #16");           // @poll-busy
  __asm volatile("ite ne");                // @poll-it
  __asm volatile("movne r2, #1");          // @poll-yes
  __asm volatile("moveq r2, #0");          // @poll-no
  __asm volatile("bne 1b");                // @poll-again
  __asm volatile("bx lr");                 // @poll-return
  __asm volatile(".ltorg");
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
  floats();
  REG32(SSI2_CPSR) = 20;
  REG32(SSI2_CR0) = (9u << 8) | 7u;  // SCR 9, SPI frames of 8 bits: 200 cycles a bit
  REG32(SSI2_CR1) = 2u;              // SSE, master
  sendAndPoll();
  REG32(NVIC_ISER0) = 1u << 0;
  REG32(NVIC_ISPR0) = 1u << 0;
  isb();
  done();
}
