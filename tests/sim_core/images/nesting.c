// Preemption by priority, equal priorities waiting, lowest number first, PRIMASK.
#include "image.h"

volatile char order[16];
volatile uint32_t count;
volatile uint32_t lrLow, lrHigh, countMasked, countUnmasked;

static void note(char c) { order[count++] = c; }
static uint32_t linkRegister(void) {
  uint32_t lr;
  __asm volatile("mov %0, lr" : "=r"(lr));
  return lr;
}

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

void irqLow(void) {  // IRQ 0, priority 4
  lrLow = linkRegister();
  note('A');
  REG32(NVIC_ISPR0) = 1u << 2;  // equal priority: waits
  isb();
  REG32(NVIC_ISPR0) = 1u << 1;  // higher: preempts here
  isb();
  note('a');
}
void irqHigh(void) {  // IRQ 1, priority 1
  lrHigh = linkRegister();
  note('B');
}
void irqEqual(void) { note('C'); }   // IRQ 2, priority 4
void irqEqual3(void) { note('D'); }  // IRQ 3, priority 4

IMAGE_VECTORS(irqLow, irqHigh, irqEqual, irqEqual3, IntDefaultHandler);

void ResetISR(void) {
  NVIC_IPR(0) = 0x80;
  NVIC_IPR(1) = 0x20;
  NVIC_IPR(2) = 0x80;
  NVIC_IPR(3) = 0x9F;  // bits 4:0 are not implemented: reads back 0x80
  REG32(NVIC_ISER0) = 0xF;
  REG32(NVIC_ISPR0) = 1u << 0;
  isb();
  __asm volatile("cpsid i" ::: "memory");
  REG32(NVIC_ISPR0) = (1u << 3) | (1u << 2);
  isb();
  countMasked = count;
  __asm volatile("cpsie i" ::: "memory");
  isb();
  countUnmasked = count;
  done();
}
