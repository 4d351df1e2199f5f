// UART0 hardware shell of the console: port set-up, queued output, the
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

// 8-bit words, no parity, one stop bit. The FIFOs (16 bytes each way) are on:
// the handler runs once per 8 received bytes, and 16 bytes ride out the short
// moments it is held off (the touch interrupt, the main loop's masked output).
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

namespace {

// ---- Transmit queue ----
// Bytes leave in the order they were queued: straight into the FIFO only while
// this queue is empty, else behind it. Touched only with the UART0 interrupt
// masked (or from its handler). Sizes and the echo's reserve: myUart.h.
constinit std::uint8_t transmitQueue[kTransmitQueueSize]{};
constinit std::uint32_t transmitHead = 0;  // next byte to move into the FIFO (free-running)
constinit std::uint32_t transmitTail = 0;  // where the next byte is queued (free-running)

__attribute__((target("general-regs-only"))) bool transmitFifoFull() {
  return (uart(hw::uart::FR).read() & hw::uart::FR_TXFF) != 0;
}

// Moves queued bytes into the FIFO while it has room. The transmit interrupt
// (FIFO drained to its trigger level) stays enabled only while bytes wait.
__attribute__((target("general-regs-only"))) void refillTransmitFifo() {
  while (transmitHead != transmitTail && !transmitFifoFull()) {
    UARTCharPut(hw::UART0_BASE, transmitQueue[transmitHead++ % kTransmitQueueSize]);
  }
  if (transmitHead == transmitTail) uart(hw::uart::IM).clear(hw::uart::INT_TX);
}

// Queues the byte when fewer than `limit` bytes wait; false when it did not fit.
__attribute__((target("general-regs-only"))) bool sendOrQueue(char c, std::uint32_t limit) {
  if (transmitHead == transmitTail && !transmitFifoFull()) {
    UARTCharPut(hw::UART0_BASE, static_cast<unsigned char>(c));
    return true;
  }
  if (transmitTail - transmitHead >= limit) return false;
  transmitQueue[transmitTail++ % kTransmitQueueSize] = static_cast<std::uint8_t>(c);
  uart(hw::uart::IM).set(hw::uart::INT_TX);
  return true;
}

}  // namespace

// Main loop. With its part of the queue full it waits, unmasked between
// attempts, for the transmit interrupt to make room.
void putChar(char c) {
  for (;;) {
    const ConsoleInterruptMask masked;
    if (sendOrQueue(c, kTransmitQueueSize - kEchoReserve)) return;
  }
}

// The handler's echo: the whole queue, the reserve included; never waits.
__attribute__((target("general-regs-only"))) bool echoChar(char c) {
  return sendOrQueue(c, kTransmitQueueSize);
}

// Vector 21, priority 4. Refills the transmit FIFO from the queue, then moves
// every received byte, with its overrun flag, to the line logic.
extern "C" __attribute__((target("general-regs-only"))) void UART0_Handler() {
  uart(hw::uart::ICR).write(kReceiveInterrupts | hw::uart::INT_TX);
  refillTransmitFifo();
  while ((uart(hw::uart::FR).read() & hw::uart::FR_RXFE) == 0) {
    const std::uint32_t data = uart(hw::uart::DR).read();
    receiveByte(static_cast<std::uint8_t>(data & 0xFF), (data & hw::uart::DR_OE) != 0);
  }
}
