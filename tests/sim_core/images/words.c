// A word loop like the LCD driver's on SSI2 and port A's select line: each
// turn waits for the port to be idle (a polling block), pulses the select
// line, writes a word's two bytes and counts down. Its turns repeat until the
// count ends, so all but the first and last may be taken from a record of
// one. CASE 0: the plain run, the count ending inside it; CASE 1: IRQ 0
// arrives in the run and its handler writes one byte more, so the port is
// busy longer in the turn it returns to (the third time it faults instead); CASE 2: no idle wait but one on
// room in the transmit FIFO, which fills over the first turns and paces the
// rest; CASE 3: each turn also reads RIS in a block of its own, which
// changes when the receive FIFO overruns after its eighth frame and again
// each time the turn clears it; its bit 0 drives the D/C line. Each ends in
// a fault.
#include "image.h"

#ifndef CASE
#define CASE 0
#endif

#define SYSCTL_RCGCSSI 0x400FE61Cu
#define GPIOA 0x40004000u
#define GPIOB 0x40005000u
#define GPIO_DIR 0x400u
#define GPIO_AFSEL 0x420u
#define GPIO_DEN 0x51Cu
#define GPIO_PCTL 0x52Cu
#define SSI2 0x4000A000u
#define SSI_CR0 0x000u
#define SSI_CR1 0x004u
#define SSI_DR 0x008u
#define SSI_SR 0x00Cu
#define SSI_CPSR 0x010u

volatile uint32_t ticks;  // IRQ 0's
volatile uint32_t finished;

// The run ends in a fault, whose report lists the last register accesses.
__attribute__((noinline)) void done(void) {
  finished = 1;
  REG32(0x100) = 0;  // a write to flash
  for (;;) {
  }
}

// The third tick faults at once, its report listing the loop's last accesses.
void irqTick(void) {
  if (++ticks == 3) REG32(0x100) = 0;
  REG32(SSI2 + SSI_DR) = 0x5A;
}

IMAGE_VECTORS(irqTick, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

// 400 words of 0x1234. r0 the count, r1/r5 the word's bytes, r2 port A, r3 SSI2. Select (PA4) is
// written at 0x40 (mask 0x10), D/C (PA5) at 0x80 (mask 0x20).
__attribute__((naked)) void words(void) {
  __asm volatile(
      "  push {r4, r5, r6, r7}\n"
      "  movw r0, #400\n"  // words
      "  movw r1, #0x1234\n"
      "  ldr r2, =0x40004000\n"
      "  ldr r3, =0x4000A000\n"
      "  movs r4, #32\n"
      "  str r4, [r2, #0x80]\n"  // data words
      "  movs r4, #0\n"
      "  str r4, [r2, #0x40]\n"  // selected
      "  uxth r5, r1\n"
      "  ubfx r1, r1, #8, #8\n"
      "  movs r6, #16\n"
#if CASE == 2
      "1: ldr r4, [r3, #12]\n"  // SR: wait for room (TNF, bit 1) for each byte
      "  ands r4, r4, #2\n"
      "  beq 1b\n"
      "  str r1, [r3, #8]\n"
      "  tst r6, #16\n"  // always taken: the wait is a block of its own
      "  bne 2f\n"
      "2: ldr r4, [r3, #12]\n"
      "  ands r4, r4, #2\n"
      "  beq 2b\n"
      "  str r5, [r3, #8]\n"
      "  subs r0, #1\n"
      "  bne 1b\n"
#else
      "  subs r0, #1\n"
      "  str r1, [r3, #8]\n"
      "  str r5, [r3, #8]\n"
      "  beq 3f\n"
      "1: ldr r4, [r3, #12]\n"  // SR: wait until idle (BSY, bit 4)
      "  ands r4, r4, #16\n"
      "  bne 1b\n"
#if CASE == 3
      "  ldr r7, [r3, #0x18]\n"  // RIS: ROR in bit 0
      "  tst r6, #16\n"
      "  bne 2f\n"
      "2: lsls r7, r7, #5\n"
      "  str r7, [r2, #0x80]\n"  // D/C follows ROR
      "  movs r7, #1\n"
      "  str r7, [r3, #0x20]\n"  // ICR: ROR cleared
#endif
      "  str r6, [r2, #0x40]\n"  // a select pulse between the words
      "  str r4, [r2, #0x40]\n"
      "  str r1, [r3, #8]\n"
      "  str r5, [r3, #8]\n"
      "  subs r0, #1\n"
      "  bne 1b\n"
#endif
      "3: ldr r4, [r3, #12]\n"
      "  ands r4, r4, #16\n"
      "  bne 3b\n"
      "  str r6, [r2, #0x40]\n"
      "  pop {r4, r5, r6, r7}\n"
      "  bx lr\n"
      "  .ltorg\n");
}

void ResetISR(void) {
  REG32(SYSCTL_RCGCSSI) = 1u << 2;
  REG32(GPIOA + GPIO_DIR) = 0x30;
  REG32(GPIOA + GPIO_DEN) = 0x30;
  REG32(GPIOA + 0x40) = 0x10;  // not selected
  // PB4 and PB7 carry SSI2's clock and data to the LCD.
  REG32(GPIOB + GPIO_AFSEL) = 0x90;
  REG32(GPIOB + GPIO_DEN) = 0x90;
  REG32(GPIOB + GPIO_PCTL) = 0x20020000;
  REG32(SSI2 + SSI_CR0) = 0x7;  // 8-bit Freescale SPI
  REG32(SSI2 + SSI_CPSR) = 2;
  REG32(SSI2 + SSI_CR1) = 1u << 1;
  // The controller's RAM write index, so that the words move its address counter.
  REG32(GPIOA + 0x80) = 0;
  REG32(GPIOA + 0x40) = 0;
  REG32(SSI2 + SSI_DR) = 0x00;
  REG32(SSI2 + SSI_DR) = 0x22;
  while (REG32(SSI2 + SSI_SR) & 0x10) {
  }
  REG32(GPIOA + 0x40) = 0x10;
  REG32(NVIC_ISER0) = 1u << 0;
  words();
  done();
}
