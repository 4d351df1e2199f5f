// GPIO pin configuration and writes.
#pragma once

#include <cstdint>

#include "hw/tm4c123gh6pm.h"

// Push-pull output, 2 mA drive, digital on, analog off, alternate function off.
void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins);
// Hands the pins to the SSI: alternate function on, digital on, 2 mA drive.
void GPIOPinTypeSSI(std::uint32_t ui32Port, std::uint8_t ui8Pins);
// Pin multiplexing. Encoding: bits 31:16 port index (0 = A ... 5 = F), bits 15:8 the
// bit position of the pin's PCTL field, bits 3:0 the function number.
void GPIOPinConfigure(std::uint32_t ui32PinConfig);

// One store through the pin-masked data address: only `ui8Pins` change.
// Inline: the display's hot path calls it twice per word.
inline void GPIOPinWrite(std::uint32_t ui32Port, std::uint8_t ui8Pins, std::uint8_t ui8Val) {
  hw::at(ui32Port, hw::gpio::dataMasked(ui8Pins)).write(ui8Val);
}
