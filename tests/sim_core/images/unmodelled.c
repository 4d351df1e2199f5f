// Accesses to registers the models implement and to ones they do not: GPIO
// port A's DIR (implemented) and its ADCCTL at offset 0x530 (not), a word
// write and read of each, then a byte write to the unimplemented one.
#include "image.h"

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

#define SYSCTL_RCGCGPIO 0x400FE608u
#define GPIOA_DIR 0x40004400u
#define GPIOA_ADCCTL 0x40004530u

volatile uint32_t seen;

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

void ResetISR(void) {
  REG32(SYSCTL_RCGCGPIO) = 1u;
  REG32(GPIOA_DIR) = 0x3u;
  seen = REG32(GPIOA_DIR);
  REG32(GPIOA_ADCCTL) = 0x4u;
  seen = REG32(GPIOA_ADCCTL);
  *(volatile uint8_t*)GPIOA_ADCCTL = 0x1u;
  done();
}
