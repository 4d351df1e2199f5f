// UART0 hardware shell of the console: port set-up, the interrupt handler that
// hands received bytes to the port's inbound side, and the port's outbound
// side (console_port.h): queued output and the interrupt mask.
#include "myUart/myUart.h"

#include <cstdint>

#include "board/board_wiring.h"
#include "driverlib/sysctl.h"
#include "driverlib/uart.h"
#include "hw/tm4c123gh6pm.h"
#include "myUart/console_port.h"
#include "myUart/transmit_queue.h"

namespace {

using namespace wiring;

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
// Why, and what it costs the echo: docs/console.md.
constexpr std::uint32_t kLineControl = hw::uart::LCRH_WLEN_8 | hw::uart::LCRH_FEN;
static_assert(kLineControl == 0x70);
// Receive interrupt at the FIFO's trigger level (reset IFLS: half full) and the
// receive timeout (32 bit times without a new byte) for the rest.
constexpr std::uint32_t kReceiveInterrupts = hw::uart::INT_RX | hw::uart::INT_RT;

// The console's priority in the IRQ's byte of its PRIn register; the touch
// interrupt keeps a more urgent one and preempts the console.
constexpr unsigned kUart0Irq = hw::irq::UART0;
constexpr hw::Register kPriorityRegister{hw::nvicPriorityRegister(kUart0Irq)};
constexpr unsigned kPriorityShift = hw::nvicPriorityShift(kUart0Irq);
constexpr std::uint32_t kPriorityField = hw::NVIC_PRI_BITS_MASK << kPriorityShift;
static_assert(kPriorityRegister.address == hw::NVIC_PRI1 && kPriorityField == 0xE000 &&
              (priority::kConsoleByte << kPriorityShift) == 0x8000);

hw::Register uart(hw::Address offset) { return hw::at(hw::UART0_BASE, offset); }
hw::Register consolePort(hw::Address offset) { return hw::at(console::kPort, offset); }

}  // namespace

void Init_UARTA() {
  SysCtlPeripheralEnable(kPeriphUart0);
  SysCtlPeripheralEnable(kPeriphGpioA);

  uart(hw::uart::CC).write(kBaudClockPiosc);
  uart(hw::uart::IBRD).write(kIbrd);
  uart(hw::uart::FBRD).write(kFbrd);
  // This write latches the two divisors, so it comes after them.
  uart(hw::uart::LCRH).set(kLineControl);
  uart(hw::uart::CTL).set(hw::uart::CTL_UARTEN);
  uart(hw::uart::CTL).set(hw::uart::CTL_TXE | hw::uart::CTL_RXE);

  consolePort(hw::gpio::DEN).set(console::kPins);
  consolePort(hw::gpio::AFSEL).write(console::kPins);
  consolePort(hw::gpio::PCTL).write(console::kPinMux);
  consolePort(hw::gpio::AMSEL).write(0);

  uart(hw::uart::IM).set(kReceiveInterrupts);
  kPriorityRegister.clear(kPriorityField);
  kPriorityRegister.set(priority::kConsoleByte << kPriorityShift);
  hw::at(hw::NVIC_EN0, 0).write(1u << kUart0Irq);
  uart(hw::uart::ICR).write(kReceiveInterrupts);
}

// BASEPRI masks every interrupt whose priority value is at least its own; set
// to the console's priority byte it masks UART0 and leaves the touch interrupt
// live. basepri_max only ever raises the mask, so a caller that runs masked
// already (the UART0 handler) stays so.
__attribute__((target("general-regs-only"))) std::uint32_t maskConsoleInterrupt() {
  std::uint32_t previous;
  asm volatile("mrs %0, basepri" : "=r"(previous));
  asm volatile("msr basepri_max, %0" : : "r"(priority::kConsoleByte) : "memory");
  return previous;
}

__attribute__((target("general-regs-only"))) void restoreConsoleInterrupt(std::uint32_t previous) {
  asm volatile("msr basepri, %0" : : "r"(previous) : "memory");
}

namespace {

// The transmit FIFO as the transmit queue's sink (transmit_queue.h).
struct Uart0TransmitFifo {
  __attribute__((target("general-regs-only"))) bool hasRoom() const {
    return (uart(hw::uart::FR).read() & hw::uart::FR_TXFF) == 0;
  }
  __attribute__((target("general-regs-only"))) void put(std::uint8_t byte) const {
    UARTCharPut(hw::UART0_BASE, byte);
  }
};

// Touched only with the UART0 interrupt masked, or from its handler.
constinit TransmitQueue transmitQueue;
constinit Uart0TransmitFifo transmitFifo;

// Sends or queues the byte. The transmit interrupt (FIFO drained to its
// trigger level) is enabled while bytes wait in the queue; the handler
// disables it once they are all out.
__attribute__((target("general-regs-only"))) bool send(char c, TransmitQueue::Writer writer) {
  const bool sent = transmitQueue.send(transmitFifo, static_cast<std::uint8_t>(c), writer);
  if (transmitQueue.waiting()) uart(hw::uart::IM).set(hw::uart::INT_TX);
  return sent;
}

}  // namespace

// Main loop. With its part of the queue full it waits, unmasked between
// attempts, for the transmit interrupt to make room.
void putChar(char c) {
  for (;;) {
    const ConsoleInterruptMask masked;
    if (send(c, TransmitQueue::Writer::kMainLoop)) return;
  }
}

// The handler's echo: the whole queue, the reserve included; never waits.
__attribute__((target("general-regs-only"))) bool echoChar(char c) {
  return send(c, TransmitQueue::Writer::kEcho);
}

// Vector 21, priority 4. Refills the transmit FIFO from the queue, then moves
// every received byte, with its overrun flag, to the line logic.
extern "C" __attribute__((target("general-regs-only"))) void UART0_Handler() {
  uart(hw::uart::ICR).write(kReceiveInterrupts | hw::uart::INT_TX);
  transmitQueue.refill(transmitFifo);
  if (!transmitQueue.waiting()) uart(hw::uart::IM).clear(hw::uart::INT_TX);
  while ((uart(hw::uart::FR).read() & hw::uart::FR_RXFE) == 0) {
    const std::uint32_t data = uart(hw::uart::DR).read();
    receiveByte(static_cast<std::uint8_t>(data & 0xFF), (data & hw::uart::DR_OE) != 0);
  }
}
