// Polled UART output. Callable from the main loop and from interrupts; integer only.
#include "driverlib/uart.h"
#include "hw/tm4c123gh6pm.h"

__attribute__((target("general-regs-only"))) void UARTCharPut(std::uint32_t ui32Base, unsigned char ucData) {
  while ((hw::at(ui32Base, hw::uart::FR).read() & hw::uart::FR_TXFF) != 0) {
  }
  hw::at(ui32Base, hw::uart::DR).write(ucData);
}
