// Code in SRAM rewritten between calls: each call must run the instructions
// stored last. The buffer's page first takes plain data stores, then runs code,
// then has that code overwritten; `results` shares the page.
#include "image.h"

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

#define CALLS 4

struct Page {
  uint16_t code[4];
  volatile uint32_t results[CALLS];
};
__attribute__((aligned(1024))) struct Page page;

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

void ResetISR(void) {
  for (uint32_t i = 0; i < CALLS; ++i) page.results[i] = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < CALLS; ++i) {
    ((volatile uint16_t*)page.code)[0] = (uint16_t)(0x2000u | (10u + i));  // movs r0, #(10 + i)
    ((volatile uint16_t*)page.code)[1] = 0x4770u;                          // bx lr
    isb();
    uint32_t (*const function)(void) = (uint32_t(*)(void))((uint32_t)page.code | 1u);
    page.results[i] = function();
  }
  done();
}
