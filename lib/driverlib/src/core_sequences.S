/* Processor-level calls that need exact instruction sequences. */
  .syntax unified
  .thumb

/* void SysCtlDelay(uint32_t count): three cycles per count (subs 1, bne 2 when
   taken). count 0 wraps and runs 2^32 counts. Callable from any context; the
   virtual board recognises this symbol to fast-forward the loop, so the body
   stays exactly these three instructions. */
  .section .text.SysCtlDelay, "ax", %progbits
  .global SysCtlDelay
  .type SysCtlDelay, %function
  .thumb_func
SysCtlDelay:
1:
  subs r0, #1
  bne.n 1b
  bx lr
  .size SysCtlDelay, . - SysCtlDelay

/* bool IntMasterEnable(void): clears PRIMASK; returns 1 when interrupts were
   masked before. */
  .section .text.IntMasterEnable, "ax", %progbits
  .global IntMasterEnable
  .type IntMasterEnable, %function
  .thumb_func
IntMasterEnable:
  mrs r0, primask
  cpsie i
  bx lr
  .size IntMasterEnable, . - IntMasterEnable
