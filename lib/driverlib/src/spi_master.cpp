// SSI set-up as SPI master and the non-blocking receive. Main-loop context.
#include "driverlib/ssi.h"

namespace {

struct SsiDividers {
  std::uint32_t prescale;  // CPSDVSR, even, 2..254
  std::uint32_t scr;       // CR0.SCR, 0..255
};

// Bit clock = clock / (prescale * (1 + scr)). Picks the smallest prescaler that
// reaches a rate at or below the requested one; the slowest setting when none does.
constexpr SsiDividers dividersFor(std::uint32_t ssiClk, std::uint32_t bitRate) {
  const std::uint32_t rate = bitRate == 0 ? 1 : bitRate;
  const std::uint32_t divisor = ssiClk / rate + (ssiClk % rate != 0 ? 1 : 0);
  for (std::uint32_t prescale = 2; prescale <= 254; prescale += 2) {
    const std::uint32_t perPrescale = divisor / prescale + (divisor % prescale != 0 ? 1 : 0);
    if (perPrescale <= 256) return {prescale, perPrescale == 0 ? 0 : perPrescale - 1};
  }
  return {254, 255};
}
static_assert(dividersFor(40'000'000, 10'000'000).prescale == 2 &&
                  dividersFor(40'000'000, 10'000'000).scr == 1,
              "the LCD bus runs at exactly 10 MHz from 40 MHz");

}  // namespace

void SSIConfigSetExpClk(std::uint32_t ui32Base, std::uint32_t ui32SSIClk, std::uint32_t ui32Protocol,
                        std::uint32_t ui32Mode, std::uint32_t ui32BitRate, std::uint32_t ui32DataWidth) {
  using namespace hw::ssi;
  const SsiDividers dividers = dividersFor(ui32SSIClk, ui32BitRate);
  const std::uint32_t width = ui32DataWidth < 4 ? 4 : (ui32DataWidth > 16 ? 16 : ui32DataWidth);

  hw::at(ui32Base, CR1).write(ui32Mode == 0 ? 0 : CR1_MS);  // SSE off while configuring
  hw::at(ui32Base, CPSR).write(dividers.prescale);
  hw::at(ui32Base, CR0)
      .write(dividers.scr << CR0_SCR_SHIFT | ((ui32Protocol & 1u) != 0 ? CR0_SPH : 0) |
             ((ui32Protocol & 2u) != 0 ? CR0_SPO : 0) | 0u << CR0_FRF_SHIFT | (width - 1) << CR0_DSS_SHIFT);
}

void SSIEnable(std::uint32_t ui32Base) { hw::at(ui32Base, hw::ssi::CR1).set(hw::ssi::CR1_SSE); }

std::int32_t SSIDataGetNonBlocking(std::uint32_t ui32Base, std::uint32_t* pui32Data) {
  if ((hw::at(ui32Base, hw::ssi::SR).read() & hw::ssi::SR_RNE) == 0) return 0;
  *pui32Data = hw::at(ui32Base, hw::ssi::DR).read();
  return 1;
}
