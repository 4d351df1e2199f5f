// GPIO pin configuration and writes.
#pragma once

#include <cstdint>

#include "hw/tm4c123gh6pm.h"

// Push-pull output, 2 mA drive, no pull resistor, digital on, analog off,
// alternate function off. The pins keep their current level. Read-modify-write
// of the port's pad registers: call where no interrupt reconfigures the port.
void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins);
// Hands the pins to the SSI: alternate function on, 2 mA drive, no pull
// resistor, digital on, analog off. Same context rule as above.
void GPIOPinTypeSSI(std::uint32_t ui32Port, std::uint8_t ui8Pins);
// Pin multiplexing, one 4-bit field of GPIOPCTL.
//
//   31..16 port index (0 A, 1 B, 2 C, 3 D, 4 E, 5 F)   15..8 bit position of the
//   pin's field (4 x pin)   3..0 function number
//
// 0x00011002 routes PB4 to function 2 (SSI2Clk), 0x00011C02 PB7 to SSI2Tx.
// An unknown port index or a field position that is no pin's changes nothing.
void GPIOPinConfigure(std::uint32_t ui32PinConfig);

// One store through the pin-masked data address: only `ui8Pins` change, so it
// never disturbs other users of the port, interrupts included.
// Always inline: the display's hot path calls it twice per word.
__attribute__((always_inline)) inline void GPIOPinWrite(std::uint32_t ui32Port, std::uint8_t ui8Pins,
                                                        std::uint8_t ui8Val) {
  hw::at(ui32Port, hw::gpio::dataMasked(ui8Pins)).write(ui8Val);
}
