@ Assembly routines of the test images (no compiler frame data).
  .syntax unified
  .thumb

  .section .text.asmFrame, "ax", %progbits
  .global asmFrame
  .type asmFrame, %function
asmFrame:
  push {r4, lr}
  sub sp, #8
  str r4, [sp]
  add sp, #8
  pop {r4, pc}
  .size asmFrame, . - asmFrame

  .section .text.asmSwitchStack, "ax", %progbits
  .global asmSwitchStack
  .type asmSwitchStack, %function
asmSwitchStack:
  mov sp, r0
  bx lr
  .size asmSwitchStack, . - asmSwitchStack

  .section .text.asmDispatch, "ax", %progbits
  .global asmDispatch
  .type asmDispatch, %function
asmDispatch:
  cmp r0, #0
  it ne
  bxne r1
  bx lr
  .size asmDispatch, . - asmDispatch
