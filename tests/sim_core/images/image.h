// Shared pieces of the purpose-written test images: registers, the vector
// table layout and the handlers fgsim treats as faults.
#pragma once
#include <stdint.h>

// The volatile access makes the compiler perform each read and write as written, in order, which
// device registers need. The address must be a multiple of 4.
#define REG32(a) (*(volatile uint32_t*)(a))
// Bit n enables IRQ n. Zeros written here change nothing, so a plain assignment adds interrupts
// without first reading which are enabled.
#define NVIC_ISER0 0xE000E100u
// Bit n pends IRQ n from software, again with zeros ignored. An interrupt that is not enabled
// stays pending without being taken.
#define NVIC_ISPR0 0xE000E200u
// One priority byte per IRQ, where a lower value is more urgent: 0x20 preempts 0x80. The priority
// sits in the top bits of the byte.
#define NVIC_IPR(n) (*(volatile uint8_t*)(0xE000E400u + (n)))

// To be used after pending an interrupt: DSB waits for the store to reach the NVIC, and ISB makes
// the following instructions start afresh, so that an interrupt able to run is taken before the
// next statement. The memory clobber stops the compiler from moving memory accesses across it.
static inline void isb(void) { __asm volatile("dsb\n isb" ::: "memory"); }

// Written by each image itself. The prototype is needed because IMAGE_VECTORS takes this address
// before the image defines the function.
void ResetISR(void);
// IMAGE_VECTORS defines this and the two handlers after it as endless loops, so an unexpected
// exception never returns into the scenario.
void IntDefaultHandler(void);
void NmiSR(void);
// Shared by vector entries 3 to 6: HardFault and the three configurable faults.
void FaultISR(void);

// A stack of 1 KiB, defined by IMAGE_VECTORS, which an image must therefore use exactly once, at
// file scope. The initial SP is one past the last word, since a push lowers SP before storing:
// with the array at 0x20000000, SP starts at 0x20000400 and the first word goes to 0x200003FC. In
// the table, IRQ n is entry 16 + n, so irq4 is entry 20, and IRQ 5 to 7 go to IntDefaultHandler.
extern uint32_t imageStack[256];

// Vector table: initial SP, reset, NMI, HardFault, 12 system slots, then IRQ 0..7.
#define IMAGE_VECTORS(irq0, irq1, irq2, irq3, irq4)                                              \
  uint32_t imageStack[256];                                                                      \
  void IntDefaultHandler(void) {                                                                 \
    for (;;) {                                                                                   \
    }                                                                                            \
  }                                                                                              \
  void NmiSR(void) {                                                                             \
    for (;;) {                                                                                   \
    }                                                                                            \
  }                                                                                              \
  void FaultISR(void) {                                                                          \
    for (;;) {                                                                                   \
    }                                                                                            \
  }                                                                                              \
  __attribute__((section(".vectors"), used)) const void* const vectors[24] = {&imageStack[256],  \
                                                                              ResetISR,          \
                                                                              NmiSR,             \
                                                                              FaultISR,          \
                                                                              FaultISR,          \
                                                                              FaultISR,          \
                                                                              FaultISR,          \
                                                                              0,                 \
                                                                              0,                 \
                                                                              0,                 \
                                                                              0,                 \
                                                                              IntDefaultHandler, \
                                                                              IntDefaultHandler, \
                                                                              0,                 \
                                                                              IntDefaultHandler, \
                                                                              IntDefaultHandler, \
                                                                              irq0,              \
                                                                              irq1,              \
                                                                              irq2,              \
                                                                              irq3,              \
                                                                              irq4,              \
                                                                              IntDefaultHandler, \
                                                                              IntDefaultHandler, \
                                                                              IntDefaultHandler}
