// SSI2 sends three bytes slowly (200 cycles a bit), each followed by an
// interpreted wait on BSY, then the image writes to flash: the fault report's
// last accesses are the final wait's status reads.
#include "image.h"

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

#define SSI2_CR0 0x4000A000u
#define SSI2_CR1 0x4000A004u
#define SSI2_CPSR 0x4000A010u

__attribute__((naked)) void sendAndWait(void) {
  __asm volatile(
      "  ldr r3, =0x4000A000\n"  // SSI2: DR at 8, SR at 12 (BSY bit 4)
      "  movs r4, #0x5A\n"
      "  movs r6, #3\n"
      "1: str r4, [r3, #8]\n"
      "2: ldr r1, [r3, #12]\n"
      "  tst r1, #16\n"
      "  bne 2b\n"
      "  subs r6, #1\n"
      "  bne 1b\n"
      "  movs r5, #0\n"
      "  str r4, [r5, #0x100]\n"  // flash: the fault
      "  bx lr\n"
      "  .ltorg\n");
}

void ResetISR(void) {
  REG32(SSI2_CR1) = 0;
  REG32(SSI2_CPSR) = 20;
  REG32(SSI2_CR0) = (9u << 8) | 7u;  // SCR 9, SPI frames of 8 bits
  REG32(SSI2_CR1) = 2u;              // SSE, master
  sendAndWait();
}
