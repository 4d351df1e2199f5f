// One fault per build, chosen with -DFAULT=n: write to flash, undefined
// instruction, an enabled interrupt without a handler, read of unmapped memory.
#include "image.h"

__attribute__((noinline)) void writeFlash(void) { REG32(0x100) = 1; }
__attribute__((noinline)) void undefinedInstruction(void) { __asm volatile("udf #0"); }
__attribute__((noinline)) void unhandledInterrupt(void) {
  REG32(NVIC_ISER0) = 1u << 7;
  REG32(NVIC_ISPR0) = 1u << 7;
  isb();
}
__attribute__((noinline)) uint32_t readUnmapped(void) { return REG32(0x60000000); }
__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
#if FAULT == 0
  writeFlash();
#elif FAULT == 1
  undefinedInstruction();
#elif FAULT == 2
  unhandledInterrupt();
#else
  (void)readUnmapped();
#endif
  done();
}
