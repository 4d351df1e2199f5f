// UART0 hardware shell of the console: port set-up, blocking output, the
// receive interrupt and the interrupt mask the line logic (commandLine.cpp) uses.
#include "myUart/myUart.h"

#include <cstdint>

#include "driverlib/sysctl.h"
#include "driverlib/uart.h"
#include "hw/tm4c123gh6pm.h"
#include "myUart/commandLine.h"

namespace {

constexpr std::uint32_t kPeripheralUart0 = 0xF0001800;  // RCGCUART bit 0
constexpr std::uint32_t kPeripheralGpioA = 0xF0000800;  // RCGCGPIO bit 0

// Baud clock: the 16 MHz precision internal oscillator, whatever the system clock.
constexpr std::uint32_t kBaudClockPiosc = 0x5;  // UARTCC.CS
constexpr std::uint32_t kBaudClockHz = 16000000;
constexpr std::uint32_t kBaudRate = 115200;
// Divisor 16 MHz / (16 x 115,200) = 8.68: integer part 8, fraction 0.68 x 64 = 44
// (rounded), giving 115,107.9 baud, a bit of 8.6875 us.
constexpr std::uint32_t kDivisorTimes64 = (kBaudClockHz * 8 / kBaudRate + 1) / 2;
constexpr std::uint32_t kIbrd = kDivisorTimes64 / 64;
constexpr std::uint32_t kFbrd = kDivisorTimes64 % 64;
static_assert(kIbrd == 8 && kFbrd == 44);

// 8-bit words, no parity, one stop bit. The FIFOs (16 bytes each way) are on so
// that lines pasted back to back survive the echo's waits on the transmitter.
constexpr std::uint32_t kLineControl = hw::uart::LCRH_WLEN_8 | hw::uart::LCRH_FEN;
static_assert(kLineControl == 0x70);
// Receive interrupt at the FIFO's trigger level (reset IFLS: half full) and the
// receive timeout (32 bit times without a new byte) for the rest.
constexpr std::uint32_t kReceiveInterrupts = hw::uart::INT_RX | hw::uart::INT_RT;

constexpr std::uint8_t kConsolePins = (1u << 0) | (1u << 1);  // PA0 U0Rx, PA1 U0Tx
constexpr std::uint32_t kConsolePinMux = 0x11;                // PCTL PMC0 = 1, PMC1 = 1

constexpr unsigned kUart0Irq = 5;
// Priority 4 of 0-7 in the IRQ's byte of PRI1 (bits 15:13); the touch interrupt
// keeps priority 0 and preempts the console.
constexpr std::uint32_t kPriorityByte = 0x80;
constexpr unsigned kPriorityShift = 8 * (kUart0Irq % 4);
constexpr std::uint32_t kPriorityField = 0xE0u << kPriorityShift;
static_assert(kPriorityField == 0xE000 && (kPriorityByte << kPriorityShift) == 0x8000);

hw::Register uart(hw::Address offset) { return hw::at(hw::UART0_BASE, offset); }
hw::Register portA(hw::Address offset) { return hw::at(hw::GPIO_PORTA_BASE, offset); }

}  // namespace

void Init_UARTA() {
  SysCtlPeripheralEnable(kPeripheralUart0);
  SysCtlPeripheralEnable(kPeripheralGpioA);
  startLineReception();

  uart(hw::uart::CC).write(kBaudClockPiosc);
  uart(hw::uart::IBRD).write(kIbrd);
  uart(hw::uart::FBRD).write(kFbrd);
  // This write latches the two divisors, so it comes after them.
  uart(hw::uart::LCRH).set(kLineControl);
  uart(hw::uart::CTL).set(hw::uart::CTL_UARTEN);
  uart(hw::uart::CTL).set(hw::uart::CTL_TXE | hw::uart::CTL_RXE);

  portA(hw::gpio::DEN).set(kConsolePins);
  portA(hw::gpio::AFSEL).write(kConsolePins);
  portA(hw::gpio::PCTL).write(kConsolePinMux);
  portA(hw::gpio::AMSEL).write(0);

  uart(hw::uart::IM).set(kReceiveInterrupts);
  hw::at(hw::NVIC_PRI1, 0).clear(kPriorityField);
  hw::at(hw::NVIC_PRI1, 0).set(kPriorityByte << kPriorityShift);
  hw::at(hw::NVIC_EN0, 0).write(1u << kUart0Irq);
  uart(hw::uart::ICR).write(kReceiveInterrupts);
}

// BASEPRI masks every interrupt whose priority value is at least its own; the
// UART0 byte is 0x80, the touch interrupt's 0. basepri_max only ever raises the
// mask, so a caller that runs masked already (the UART0 handler) stays so.
__attribute__((target("general-regs-only"))) std::uint32_t maskConsoleInterrupt() {
  std::uint32_t previous;
  asm volatile("mrs %0, basepri" : "=r"(previous));
  asm volatile("msr basepri_max, %0" : : "r"(kPriorityByte) : "memory");
  return previous;
}

__attribute__((target("general-regs-only"))) void restoreConsoleInterrupt(std::uint32_t previous) {
  asm volatile("msr basepri, %0" : : "r"(previous) : "memory");
}

void resumeReception() {
  uart(hw::uart::IM).set(kReceiveInterrupts);
  // Bytes may have waited in the FIFO since before the timeout flag was last
  // cleared; pending the interrupt makes the handler look at once.
  hw::at(hw::NVIC_PEND0, 0).write(1u << kUart0Irq);
}

// Any context. The flag test and the data write inside UARTCharPut happen with
// the UART0 interrupt masked, so a main-loop byte can never meet a transmit
// FIFO that the echo filled in between: no byte of either context is dropped.
__attribute__((target("general-regs-only"))) void putChar(char c) {
  const ConsoleInterruptMask masked;
  UARTCharPut(hw::UART0_BASE, static_cast<unsigned char>(c));
}

// Vector 21, priority 4. Drains the receive FIFO; stops early, with the receive
// interrupts masked, when a completed line has to wait for the main loop.
extern "C" __attribute__((target("general-regs-only"))) void UART0_Handler() {
  uart(hw::uart::ICR).write(kReceiveInterrupts);
  // Reception is paused while a completed line is held (receive interrupts
  // masked). An entry latched before the mask, by a new byte while the handler
  // was still running, must not take bytes over the held line.
  if ((uart(hw::uart::IM).read() & kReceiveInterrupts) == 0) return;
  while ((uart(hw::uart::FR).read() & hw::uart::FR_RXFE) == 0) {
    const auto byte = static_cast<std::uint8_t>(uart(hw::uart::DR).read() & 0xFF);
    if (!receiveByte(byte)) {
      uart(hw::uart::IM).clear(kReceiveInterrupts);
      return;
    }
  }
}
