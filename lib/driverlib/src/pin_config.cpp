// GPIO pad configuration and pin multiplexing. Main-loop (start-up) context.
#include "driverlib/gpio.h"

namespace {

// Drive strength, pulls and digital/analog function shared by every pin type.
void setPads(std::uint32_t port, std::uint8_t pins) {
  using namespace hw::gpio;
  hw::at(port, DR2R).set(pins);  // the part clears the pins' DR4R/DR8R bits itself
  hw::at(port, ODR).clear(pins);
  hw::at(port, PUR).clear(pins);
  hw::at(port, PDR).clear(pins);
  hw::at(port, DEN).set(pins);
  hw::at(port, AMSEL).clear(pins);
}

constexpr hw::Address kPortBases[] = {hw::GPIO_PORTA_BASE, hw::GPIO_PORTB_BASE, hw::GPIO_PORTC_BASE,
                                      hw::GPIO_PORTD_BASE, hw::GPIO_PORTE_BASE, hw::GPIO_PORTF_BASE};

}  // namespace

void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  hw::at(ui32Port, hw::gpio::DIR).set(ui8Pins);
  hw::at(ui32Port, hw::gpio::AFSEL).clear(ui8Pins);
  setPads(ui32Port, ui8Pins);
}

void GPIOPinTypeSSI(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  hw::at(ui32Port, hw::gpio::AFSEL).set(ui8Pins);
  setPads(ui32Port, ui8Pins);
}

void GPIOPinConfigure(std::uint32_t ui32PinConfig) {
  const std::uint32_t portIndex = ui32PinConfig >> 16;
  const std::uint32_t shift = (ui32PinConfig >> 8) & 0xFFu;
  if (portIndex >= sizeof(kPortBases) / sizeof(kPortBases[0]) || shift > 28 || shift % 4 != 0) return;
  const hw::Register pctl = hw::at(kPortBases[portIndex], hw::gpio::PCTL);
  pctl.write((pctl.read() & ~(0xFu << shift)) | ((ui32PinConfig & 0xFu) << shift));
}
