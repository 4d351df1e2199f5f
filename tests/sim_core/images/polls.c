// Interpreted loops over SSI2's status register, which holds still while the
// port is idle: a block that reads it and leaves every register as it was
// but falls through (not a polling turn), and one that reads it in a loop
// whose registers change every turn (not a repeating one). Neither may have
// turns skipped.
#include "image.h"

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

volatile uint32_t innerTurns;

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

// Returns the inner loop's turns: 20 outer turns of 5.
__attribute__((naked)) uint32_t pollLoops(void) {
  __asm volatile(
      "  movs r0, #0\n"
      "  movs r6, #20\n"
      "  ldr r3, =0x4000A000\n"  // SSI2; SR at offset 12, BSY bit 4
      "  ldr r1, [r3, #12]\n"
      "  tst r1, #16\n"
      "1: ldr r1, [r3, #12]\n"  // reads as r1 already holds, sets the flags as they are: falls through
      "  tst r1, #16\n"
      "  bne 1b\n"
      "  movs r2, #5\n"
      "2: ldr r1, [r3, #12]\n"  // a loop on SR whose counters change
      "  adds r0, #1\n"
      "  subs r2, #1\n"
      "  bne 2b\n"
      "  subs r6, #1\n"
      "  beq 3f\n"
      "  tst r1, #16\n"  // the flags the first loop leaves
      "  b 1b\n"
      "3: bx lr\n"
      "  .ltorg\n");
}

void ResetISR(void) {
  innerTurns = pollLoops();
  done();
}
