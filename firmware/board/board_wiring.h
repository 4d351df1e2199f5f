// The board in one place: which peripherals the firmware clocks, which pins
// carry the LCD module's, the touch panel's and the console's lines, and the
// interrupts' priorities. The chip's own numbers (registers, IRQs, vector
// slots) stay in the register map.
#pragma once

#include <cstdint>

#include "driverlib/sysctl_math.h"
#include "hw/tm4c123gh6pm.h"

namespace wiring {

// Peripheral ids for SysCtlPeripheralEnable: bits 15..8 the gate register's
// offset from the first run-mode gate register, bits 7..0 the gate bit
// (decoded by sysctl::clockGateOf).
constexpr std::uint32_t kPeriphGpioA = 0xF0000800;
constexpr std::uint32_t kPeriphGpioB = 0xF0000801;
constexpr std::uint32_t kPeriphGpioD = 0xF0000803;
constexpr std::uint32_t kPeriphGpioF = 0xF0000805;
constexpr std::uint32_t kPeriphSsi2 = 0xF0001C02;
constexpr std::uint32_t kPeriphAdc0 = 0xF0003800;
constexpr std::uint32_t kPeriphTimer1 = 0xF0000401;
constexpr std::uint32_t kPeriphUart0 = 0xF0001800;

constexpr bool GatesBit(std::uint32_t ui32Id, hw::Address gate, unsigned bit) {
  const sysctl::ClockGate sGate = sysctl::clockGateOf(ui32Id);
  return sGate.address == hw::SYSCTL_BASE + gate && sGate.bit == 1u << bit;
}
static_assert(GatesBit(kPeriphGpioA, hw::sysctl::RCGCGPIO, 0) &&
              GatesBit(kPeriphGpioB, hw::sysctl::RCGCGPIO, 1) &&
              GatesBit(kPeriphGpioD, hw::sysctl::RCGCGPIO, 3) &&
              GatesBit(kPeriphGpioF, hw::sysctl::RCGCGPIO, 5));
static_assert(GatesBit(kPeriphSsi2, hw::sysctl::RCGCSSI, 2) &&
              GatesBit(kPeriphAdc0, hw::sysctl::RCGCADC, 0) &&
              GatesBit(kPeriphTimer1, hw::sysctl::RCGCTIMER, 1) &&
              GatesBit(kPeriphUart0, hw::sysctl::RCGCUART, 0));

// The LCD module on SSI2.
namespace lcd {
// PA4 chip select (active low), PA5 data/command (low = index).
constexpr std::uint32_t kControlPort = hw::GPIO_PORTA_BASE;
constexpr std::uint8_t kChipSelectPin = 0x10;
constexpr std::uint8_t kDataCommandPin = 0x20;
// PD7 controller reset (active low); commit-locked at reset.
constexpr std::uint32_t kResetPort = hw::GPIO_PORTD_BASE;
constexpr std::uint8_t kResetPin = 0x80;
// PF2 backlight (high = on).
constexpr std::uint32_t kBacklightPort = hw::GPIO_PORTF_BASE;
constexpr std::uint8_t kBacklightPin = 0x04;
// PB4 SSI2 clock, PB7 SSI2 transmit (pin function 2).
constexpr std::uint32_t kSsiPort = hw::GPIO_PORTB_BASE;
constexpr std::uint8_t kSsiPins = 0x90;
constexpr std::uint32_t kPinConfigPB4Ssi2Clk = 0x00011002;
constexpr std::uint32_t kPinConfigPB7Ssi2Tx = 0x00011C02;
}  // namespace lcd

// The resistive panel: PD1 X+ (AIN6), PF4 X-, PD0 Y+ (AIN7), PA2 Y-.
namespace touch {
constexpr std::uint32_t kPortD = hw::GPIO_PORTD_BASE;
constexpr std::uint32_t kPortF = hw::GPIO_PORTF_BASE;
constexpr std::uint32_t kPortA = hw::GPIO_PORTA_BASE;
constexpr std::uint8_t kPinYPlus = 0x01;  // PD0
constexpr std::uint8_t kPinXPlus = 0x02;  // PD1
constexpr std::uint8_t kPinsPortD = kPinYPlus | kPinXPlus;
constexpr std::uint8_t kPinXMinus = 0x10;  // PF4
constexpr std::uint8_t kPinYMinus = 0x04;  // PA2
constexpr std::uint32_t kInputY = 7;       // AIN7 on PD0: reads the X layer's position
constexpr std::uint32_t kInputX = 6;       // AIN6 on PD1: reads the Y layer's position
}  // namespace touch

// The serial console on UART0: PA0 U0Rx, PA1 U0Tx (pin function 1 each).
namespace console {
constexpr std::uint32_t kPort = hw::GPIO_PORTA_BASE;
constexpr std::uint8_t kPins = (1u << 0) | (1u << 1);
constexpr std::uint32_t kPinMux = 0x11;  // GPIOPCTL PMC0 = 1, PMC1 = 1
}  // namespace console

// Interrupt priorities, 0 (most urgent) to 7. The touch interrupt keeps its
// reset priority 0 and preempts the console, whose priority is also the
// BASEPRI level that masks it (and nothing more urgent) in the main loop.
namespace priority {
constexpr unsigned kTouch = 0;
constexpr unsigned kConsole = 4;
static_assert(kTouch < kConsole, "touch sampling preempts the console");
constexpr std::uint32_t kConsoleByte = hw::nvicPriorityByte(kConsole);
static_assert(kConsoleByte == 0x80);
}  // namespace priority

}  // namespace wiring
