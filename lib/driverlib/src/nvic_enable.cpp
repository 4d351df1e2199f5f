// NVIC interrupt enables. Main-loop context.
#include "driverlib/interrupt.h"
#include "hw/tm4c123gh6pm.h"

namespace {
constexpr std::uint32_t kFirstDeviceVector = 16;
constexpr std::uint32_t kDeviceVectors = 139;  // IRQ 0..138
}  // namespace

void IntEnable(std::uint32_t ui32Interrupt) {
  if (ui32Interrupt < kFirstDeviceVector || ui32Interrupt >= kFirstDeviceVector + kDeviceVectors) return;
  const std::uint32_t irq = ui32Interrupt - kFirstDeviceVector;
  // The enable registers are write-1-to-set: a plain write touches no other IRQ.
  hw::at(hw::NVIC_EN0, (irq / 32) * 4).write(1u << (irq % 32));
}
