// One fault per build, chosen with -DFAULT=n: write to flash, undefined
// instruction, an enabled interrupt without a handler, read of unmapped memory;
// a block of several accesses whose later load, then store, the bus refuses;
// a branch to unmapped memory. `refusedLoad` and `refusedStore` mark the refused instructions.
#include "image.h"

__attribute__((noinline)) void writeFlash(void) { REG32(0x100) = 1; }
__attribute__((noinline)) void undefinedInstruction(void) { __asm volatile("udf #0"); }
__attribute__((noinline)) void unhandledInterrupt(void) {
  REG32(NVIC_ISER0) = 1u << 7;
  REG32(NVIC_ISPR0) = 1u << 7;
  isb();
}
__attribute__((noinline)) uint32_t readUnmapped(void) { return REG32(0x60000000); }
// One straight block: a literal load, SRAM accesses, a push, then the refused load.
__attribute__((noinline)) void laterLoadInBlock(void) {
  __asm volatile(
      "ldr r1, =0x20000100\n"
      "ldr r2, [r1, #0]\n"
      "str r2, [r1, #4]\n"
      "push {r4}\n"
      "ldr r1, =0x5ffffff8\n"
      "adds r2, r2, #1\n"
      ".global refusedLoad\n"
      "refusedLoad: ldr r3, [r1, #8]\n"
      "pop {r4}\n" ::
          : "r1", "r2", "r3", "memory");
}
// The same with a refused store by register offset after SRAM stores.
__attribute__((noinline)) void laterStoreInBlock(void) {
  __asm volatile(
      "ldr r1, =0x20000100\n"
      "movs r2, #8\n"
      "str r2, [r1, r2]\n"
      "strb r2, [r1, #1]\n"
      "ldr r1, =0x5ffffffc\n"
      "adds r2, r2, #1\n"
      ".global refusedStore\n"
      "refusedStore: str r2, [r1, r2]\n" ::
          : "r1", "r2", "memory");
}
__attribute__((noinline)) void branchToUnmapped(void) { ((void (*)(void))0x60000001u)(); }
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
#elif FAULT == 3
  (void)readUnmapped();
#elif FAULT == 4
  laterLoadInBlock();
#elif FAULT == 5
  laterStoreInBlock();
#else
  branchToUnmapped();
#endif
  done();
}
