// Synchronous serial interface (SPI master).
#pragma once

#include <cstdint>

#include "hw/tm4c123gh6pm.h"

// Protocol 0..3 = Freescale SPI with (SPO, SPH) = protocol bits (1, 0); mode 0 = master,
// any other mode slave. Chooses the even prescaler and serial clock rate that give
// ui32BitRate from ui32SSIClk (rounding the rate down); data width 4..16 bits.
// Leaves the port disabled.
void SSIConfigSetExpClk(std::uint32_t ui32Base, std::uint32_t ui32SSIClk, std::uint32_t ui32Protocol,
                        std::uint32_t ui32Mode, std::uint32_t ui32BitRate, std::uint32_t ui32DataWidth);
void SSIEnable(std::uint32_t ui32Base);
// Reads the receive FIFO without waiting.
// Returns 1 and one word from the receive FIFO, or 0 when it is empty.
std::int32_t SSIDataGetNonBlocking(std::uint32_t ui32Base, std::uint32_t* pui32Data);

// Waits while the transmit FIFO is full, then queues `ui32Data`.
__attribute__((always_inline)) inline void SSIDataPut(std::uint32_t ui32Base, std::uint32_t ui32Data) {
  while ((hw::at(ui32Base, hw::ssi::SR).read() & hw::ssi::SR_TNF) == 0) {
  }
  hw::at(ui32Base, hw::ssi::DR).write(ui32Data);
}

// Queues `ui32Data` without looking at the transmit FIFO, for a caller that
// knows there is room: right after SSIBusy returned false the 8-entry FIFO is
// empty, so up to 8 puts need no wait. A put to a full FIFO is lost.
__attribute__((always_inline)) inline void SSIDataPutUnchecked(std::uint32_t ui32Base,
                                                               std::uint32_t ui32Data) {
  hw::at(ui32Base, hw::ssi::DR).write(ui32Data);
}

// True while a frame is shifting or the transmit FIFO holds data.
__attribute__((always_inline)) inline bool SSIBusy(std::uint32_t ui32Base) {
  return (hw::at(ui32Base, hw::ssi::SR).read() & hw::ssi::SR_BSY) != 0;
}
