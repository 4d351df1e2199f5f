// Vector table, reset handler, fault handlers and the heap behind the one
// start-up allocation.
#include <cstddef>
#include <cstdint>

#include "hw/tm4c123gh6pm.h"
#include "lcd_tools/touch.h"
#include "myUart/myUart.h"
#include "startup/heap.h"

extern "C" {
void ResetISR();
void NmiSR();
void FaultISR();
void IntDefaultHandler();

// Linker-script symbols.
extern std::uint32_t __data_load__;
extern std::uint32_t __data_start__;
extern std::uint32_t __data_end__;
extern std::uint32_t __bss_start__;
extern std::uint32_t __bss_end__;
extern std::uint8_t end;
extern std::uint8_t __ram_end__;
}

int main();

// The one stack of the main loop and both interrupt handlers: 128 words.
__attribute__((used)) constinit std::uint32_t pui32Stack[128];

namespace {

using Handler = void (*)();

// Slot 0 is the initial stack pointer, slots 1..154 handler addresses.
struct VectorTable {
  std::uint32_t* initialStackPointer;
  Handler handlers[154];
};

constexpr unsigned kVectorCount = 155;
constexpr unsigned kUart0Slot = hw::vectorNumber(hw::irq::UART0);
constexpr unsigned kAdc0Seq3Slot = hw::vectorNumber(hw::irq::ADC0SS3);

constexpr Handler handlerForSlot(unsigned slot) {
  switch (slot) {
    case 1:
      return ResetISR;
    case 2:
      return NmiSR;
    case 3:
      return FaultISR;
    case 7:
    case 8:
    case 9:
    case 10:
    case 13:
      return nullptr;
    case 15:
      return IntDefaultHandler;  // SysTick is never started
    case kUart0Slot:
      return UART0_Handler;
    case kAdc0Seq3Slot:
      return TouchScreenIntHandler;
    default:
      return slot >= hw::kProcessorVectors && hw::isReservedIrq(slot - hw::kProcessorVectors)
                 ? nullptr
                 : IntDefaultHandler;
  }
}

constexpr VectorTable makeVectorTable() {
  VectorTable table{pui32Stack + 128, {}};
  for (unsigned slot = 1; slot < kVectorCount; ++slot) table.handlers[slot - 1] = handlerForSlot(slot);
  return table;
}

}  // namespace

extern "C" __attribute__((section(".isr_vector"), used)) constinit const VectorTable g_pfnVectors =
    makeVectorTable();
static_assert(sizeof(VectorTable) == kVectorCount * 4, "the vector table is 155 words");

// Runs on the stack it clears, so it keeps everything in registers. The loops
// are volatile so the compiler does not turn them into library calls.
extern "C" void ResetISR() {
  volatile std::uint32_t* src = &__data_load__;
  for (volatile std::uint32_t* dst = &__data_start__; dst < &__data_end__;) *dst++ = *src++;
  for (volatile std::uint32_t* dst = &__bss_start__; dst < &__bss_end__;) *dst++ = 0;
  hw::Register{hw::CPACR}.set(hw::CPACR_CP10_CP11_FULL);
  // The access grant must be complete before main's first FP instruction.
  __asm volatile("dsb\n\tisb" ::: "memory");
  main();
}

extern "C" void NmiSR() {
  for (;;) {
  }
}

extern "C" void FaultISR() {
  for (;;) {
  }
}

extern "C" void IntDefaultHandler() {
  for (;;) {
  }
}

// The heap: a bump allocator from `end` (8-byte aligned, above all static data
// and the stack, which lives in .bss) to the end of SRAM. Nothing is ever
// freed; main's command buffer is the one allocation. Returns null when the
// request does not fit. Main-loop context only.
namespace {
constinit std::uintptr_t heapTop = 0;
}

extern "C" void* malloc(std::size_t size) {
  if (heapTop == 0) heapTop = reinterpret_cast<std::uintptr_t>(&end);
  std::uintptr_t nextTop = heapTop;
  const std::uintptr_t block =
      heap::take(heapTop, reinterpret_cast<std::uintptr_t>(&__ram_end__), size, nextTop);
  heapTop = nextTop;
  return reinterpret_cast<void*>(block);
}
