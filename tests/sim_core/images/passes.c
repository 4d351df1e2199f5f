// main's loop for the repeated-passes shortcut. CASE 0: passes that repeat
// (registers and SRAM the same) between interrupts, whose handler changes the
// SRAM the loop reads; CASE 1: a counter in SRAM that ends the loop; CASE 2:
// a counter in a register that ends it; CASE 3: a register read in every
// pass; CASE 4: a WFI in every pass (it sleeps to the next event); CASE 5: a
// counter in a register whose product, now and then, makes the pass count
// in SRAM; CASE 6: a counter in a register that ends the loop, the handler
// counting in SRAM the loop never reads (its frame over the stack the
// passes write). CASE 0's passes may be skipped up to each interrupt, CASE
// 1's, 2's and 6's up to it or to their counter's end (CASE 6's on from the
// handler's return); CASE 5's are no counted passes.
#include "image.h"

#ifndef CASE
#define CASE 0
#endif

volatile uint32_t ticks;  // IRQ 0's
volatile uint32_t seen;   // the ticks main's loop noticed
volatile uint32_t counter;
volatile uint32_t finished;
volatile uint32_t unseen;  // CASE 6's ticks

__attribute__((noinline)) void done(void) {
  finished = 1;
  for (;;) {
  }
}

// A call and a store to the stack in every pass, as the firmware's loop has.
__attribute__((noinline)) uint32_t readTicks(void) {
  volatile uint32_t copy = ticks;
  return copy;
}

// CASE 1's counter, first in a pass: readTicks then leaves no register holding its value.
// CASE 3 reads a register each pass and keeps nothing of it.
__attribute__((noinline)) void count(void) {
  if (CASE == 1 && ++counter == 1000u) done();
  if (CASE == 3) (void)REG32(NVIC_ISER0);
}

// CASE 6's step of its counter: a call, so that no pass starts in a block the core interprets.
__attribute__((noinline)) uint32_t nextTurn(uint32_t turns) {
  __asm volatile("");
  return turns + 1;
}

// Its register read marks, in the access record, when the interrupt was taken.
void irqTick(void) {
  if (CASE == 6) {
    unseen++;
  } else {
    ticks++;
  }
  (void)REG32(NVIC_ISER0);
}

IMAGE_VECTORS(irqTick, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

int main(void) {
  REG32(NVIC_ISER0) = 1u << 0;
  uint32_t last = 0;
  for (uint32_t turns = 0;; turns = CASE == 6 ? nextTurn(turns) : turns + (CASE == 2 || CASE == 5 ? 1 : 0)) {
    count();
    if (CASE == 5 && ((turns * 2654435761u) >> 27) == 3u) counter++;
    const uint32_t now = readTicks();
    if (now != last) {
      last = now;
      if (++seen == 3) done();
    }
    if (CASE == 2 && turns == 1000u) done();
    if (CASE == 6 && turns == 2000u) done();
    if (CASE == 4) __asm volatile("wfi");
    __asm volatile("" ::: "memory");
  }
}

void ResetISR(void) { main(); }
