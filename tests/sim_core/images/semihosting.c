// One semihosting call per build, chosen with -DCALL=n, made after a short
// delay: SYS_EXIT with ADP_Stopped_ApplicationExit, SYS_EXIT with another
// reason, SYS_EXIT_EXTENDED with status 42, with status 0x1234 (more than the
// host's 8 bits), SYS_EXIT_EXTENDED with its block where there is no memory,
// SYS_WRITE0 (left out by fgsim), and a BKPT that is no semihosting call.
#include "image.h"

#define SYS_WRITE0 0x04u
#define SYS_EXIT 0x18u
#define SYS_EXIT_EXTENDED 0x20u
#define ADP_STOPPED_APPLICATION_EXIT 0x20026u
#define ADP_STOPPED_RUN_TIME_ERROR 0x20023u

volatile uint32_t turns;
uint32_t exitBlock[2];

__attribute__((noinline)) void semihosting(uint32_t operation, uint32_t argument) {
  register uint32_t r0 __asm("r0") = operation;
  register uint32_t r1 __asm("r1") = argument;
  // Not at the block's start: the call is found at the BKPT's own address.
  __asm volatile("nop\n bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
}

__attribute__((noinline)) void done(void) {
  for (;;) {
  }
}

IMAGE_VECTORS(IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler, IntDefaultHandler);

void ResetISR(void) {
  for (turns = 0; turns < 1000u; ++turns) {
  }
#if CALL == 0
  semihosting(SYS_EXIT, ADP_STOPPED_APPLICATION_EXIT);
#elif CALL == 1
  semihosting(SYS_EXIT, ADP_STOPPED_RUN_TIME_ERROR);
#elif CALL == 2 || CALL == 3
  exitBlock[0] = ADP_STOPPED_APPLICATION_EXIT;
  exitBlock[1] = CALL == 2 ? 42u : 0x1234u;
  semihosting(SYS_EXIT_EXTENDED, (uint32_t)exitBlock);
#elif CALL == 4
  semihosting(SYS_EXIT_EXTENDED, 0x60000000u);
#elif CALL == 5
  semihosting(SYS_WRITE0, (uint32_t) "hello\n");
#else
  __asm volatile("bkpt 0x01");
#endif
  done();
}
