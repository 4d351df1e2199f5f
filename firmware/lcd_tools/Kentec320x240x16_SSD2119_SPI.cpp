// SSD2119 over SSI2: bus set-up, word framing, controller start-up and the
// display record. Main-loop context only (start-up and graphics library).
//
// Every 16-bit word is one chip-select frame: D/C level, CS low, high byte,
// low byte, wait until SSI2 is idle, CS high. Pin levels change only through
// masked GPIODATA addresses, so the touch interrupt's pins on ports A, D and F
// are never disturbed.
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"

#include <iterator>

#include "driverlib/gpio.h"
#include "driverlib/ssi.h"
#include "driverlib/sysctl.h"
#include "hw/tm4c123gh6pm.h"
#include "lcd_tools/board_wiring.h"
#include "lcd_tools/ssd2119_ops.h"

namespace {

using namespace wiring;
using namespace wiring::lcd;

constexpr std::uint32_t kSsiBase = hw::SSI2_BASE;
constexpr std::uint32_t kSsiBitRate = 10'000'000;
constexpr std::uint32_t kSsiProtocolSpo0Sph0 = 0;
constexpr std::uint32_t kSsiModeMaster = 0;
constexpr std::uint32_t kSsiDataWidth = 8;

// SysCtlDelay counts per millisecond: three cycles per count.
constexpr std::uint32_t kDelayCyclesPerCount = 3;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr std::uint32_t kResetAssertMs = 10;
constexpr std::uint32_t kResetRecoverMs = 20;
constexpr std::uint32_t kWakeUpMs = 30;

// The pixel loops' per-word body; it and the library calls in it are forced
// inline so no call is made per pixel.
__attribute__((always_inline)) inline void WriteWordSPI(std::uint8_t ui8DataCommand, std::uint16_t ui16Data) {
  GPIOPinWrite(kControlPort, kDataCommandPin, ui8DataCommand);
  GPIOPinWrite(kControlPort, kChipSelectPin, 0);
  SSIDataPut(kSsiBase, ui16Data >> 8);
  // 8-bit frames: the port sends only the low byte of what is written.
  SSIDataPut(kSsiBase, ui16Data);
  // BSY stays set until the last bit has left the shift register.
  while (SSIBusy(kSsiBase)) {
  }
  GPIOPinWrite(kControlPort, kChipSelectPin, kChipSelectPin);
}

__attribute__((always_inline)) inline void WriteCommandSPI(std::uint16_t ui16Data) {
  WriteWordSPI(0, ui16Data);
}
__attribute__((always_inline)) inline void WriteDataSPI(std::uint16_t ui16Data) {
  WriteWordSPI(kDataCommandPin, ui16Data);
}

inline void LED_ON() { GPIOPinWrite(kBacklightPort, kBacklightPin, kBacklightPin); }
inline void LED_OFF() { GPIOPinWrite(kBacklightPort, kBacklightPin, 0); }

struct SpiSink {
  __attribute__((always_inline)) void command(std::uint16_t ui16Index) { WriteCommandSPI(ui16Index); }
  __attribute__((always_inline)) void data(std::uint16_t ui16Word) { WriteDataSPI(ui16Word); }
};

struct RegisterSetting {
  std::uint16_t ui16Index;
  std::uint16_t ui16Value;
};

// Fixed settings of this module's panel, in the order the controller needs them.
constexpr RegisterSetting kWakeProgram[] = {
    {ssd2119::kRegSleep, 0x0001},        {ssd2119::kRegPowerControl5, 0x00BA},
    {ssd2119::kRegVcom, 0x0006},         {ssd2119::kRegOscillator, 0x0001},
    {ssd2119::kRegDriverOutput, 0x30EF}, {ssd2119::kRegDriveWaveform, 0x0600},
    {ssd2119::kRegSleep, 0x0000},
};
constexpr RegisterSetting kDisplayProgram[] = {
    {ssd2119::kRegEntryMode, ssd2119::kEntryModeStartUp},
    {ssd2119::kRegDisplayControl, 0x0033},
    {ssd2119::kRegPowerControl2, 0x0005},
    {0x30, 0x0000},
    {0x31, 0x0400},
    {0x32, 0x0106},
    {0x33, 0x0700},
    {0x34, 0x0002},
    {0x35, 0x0702},
    {0x36, 0x0707},
    {0x37, 0x0203},
    {0x3A, 0x1400},
    {0x3B, 0x0F03},
    {ssd2119::kRegPowerControl3, 0x0007},
    {ssd2119::kRegPowerControl4, 0x3100},
    {ssd2119::kRegVerticalWindow, ssd2119::kVerticalWindowAll},
    {ssd2119::kRegHorizontalWindowStart, ssd2119::kWindowStartAll},
    {ssd2119::kRegHorizontalWindowEnd, ssd2119::kWindowEndAll},
    {ssd2119::kRegXAddress, 0x0000},
    {ssd2119::kRegYAddress, 0x0000},
};

void WriteProgram(const RegisterSetting* psFirst, const RegisterSetting* psEnd) {
  SpiSink sSink;
  for (; psFirst != psEnd; ++psFirst) ssd2119::RegisterWrite(sSink, psFirst->ui16Index, psFirst->ui16Value);
}

// PD7 and PF0 are commit-locked at reset: open the lock, commit all eight pins, lock again.
void CommitAllPins(std::uint32_t ui32Port) {
  hw::at(ui32Port, hw::gpio::LOCK).write(hw::gpio::LOCK_KEY);
  hw::at(ui32Port, hw::gpio::CR).write(0xFF);
  hw::at(ui32Port, hw::gpio::LOCK).write(~hw::gpio::LOCK_KEY);
}

}  // namespace

// Clocks, pins and SSI2; called once by Kentec320x240x16_SSD2119Init.
void InitSPILCDInterface(std::uint32_t ui32SysClock) {
  SysCtlPeripheralEnable(kPeriphSsi2);
  SysCtlPeripheralEnable(kPeriphGpioB);
  SysCtlPeripheralEnable(kPeriphGpioD);
  SysCtlPeripheralEnable(kPeriphGpioF);
  SysCtlPeripheralEnable(kPeriphGpioA);

  CommitAllPins(hw::GPIO_PORTD_BASE);
  CommitAllPins(hw::GPIO_PORTF_BASE);

  GPIOPinTypeGPIOOutput(kResetPort, kResetPin);
  GPIOPinTypeGPIOOutput(kControlPort, kChipSelectPin);
  GPIOPinTypeGPIOOutput(kControlPort, kDataCommandPin);
  GPIOPinTypeGPIOOutput(kBacklightPort, kBacklightPin);

  GPIOPinConfigure(kPinConfigPB4Ssi2Clk);
  GPIOPinConfigure(kPinConfigPB7Ssi2Tx);
  GPIOPinTypeSSI(kSsiPort, kSsiPins);

  SSIConfigSetExpClk(kSsiBase, ui32SysClock, kSsiProtocolSpo0Sph0, kSsiModeMaster, kSsiBitRate,
                     kSsiDataWidth);
  SSIEnable(kSsiBase);

  // Nothing is ever received; drop whatever the receive FIFO holds.
  std::uint32_t pui32DataRx[1];
  while (SSIDataGetNonBlocking(kSsiBase, pui32DataRx) != 0) {
  }
}

void Kentec320x240x16_SSD2119Init(std::uint32_t ui32SysClock) {
  const std::uint32_t ui32ClockMS = ui32SysClock / (kDelayCyclesPerCount * kMillisecondsPerSecond);

  InitSPILCDInterface(ui32SysClock);
  LED_OFF();

  GPIOPinWrite(kResetPort, kResetPin, 0);
  SysCtlDelay(kResetAssertMs * ui32ClockMS);
  GPIOPinWrite(kResetPort, kResetPin, kResetPin);
  SysCtlDelay(kResetRecoverMs * ui32ClockMS);

  WriteProgram(std::begin(kWakeProgram), std::end(kWakeProgram));
  SysCtlDelay(kWakeUpMs * ui32ClockMS);
  WriteProgram(std::begin(kDisplayProgram), std::end(kDisplayProgram));

  SpiSink sSink;
  sSink.command(ssd2119::kRegRamWrite);
  ssd2119::PixelRepeat(sSink, ssd2119::kPixels, 0x0000);

  // The idle wait of the last word has passed: every pixel is out before the light goes on.
  LED_ON();
}

// The seven operations of the display record. pvDisplayData is always null and ignored.

void Kentec320x240x16_SSD2119PixelDraw(void*, std::int32_t i32X, std::int32_t i32Y, std::uint32_t ui32Value) {
  SpiSink sSink;
  ssd2119::PixelDraw(sSink, i32X, i32Y, ui32Value);
}

void Kentec320x240x16_SSD2119PixelDrawMultiple(void*, std::int32_t i32X, std::int32_t i32Y,
                                               std::int32_t i32X0, std::int32_t i32Count, std::int32_t i32BPP,
                                               const std::uint8_t* pui8Data,
                                               const std::uint8_t* pui8Palette) {
  SpiSink sSink;
  ssd2119::PixelDrawMultiple(sSink, i32X, i32Y, i32X0, i32Count, i32BPP, pui8Data, pui8Palette);
}

void Kentec320x240x16_SSD2119LineDrawH(void*, std::int32_t i32X1, std::int32_t i32X2, std::int32_t i32Y,
                                       std::uint32_t ui32Value) {
  SpiSink sSink;
  ssd2119::LineDrawH(sSink, i32X1, i32X2, i32Y, ui32Value);
}

void Kentec320x240x16_SSD2119LineDrawV(void*, std::int32_t i32X, std::int32_t i32Y1, std::int32_t i32Y2,
                                       std::uint32_t ui32Value) {
  SpiSink sSink;
  ssd2119::LineDrawV(sSink, i32X, i32Y1, i32Y2, ui32Value);
}

void Kentec320x240x16_SSD2119RectFill(void*, const tRectangle* pRect, std::uint32_t ui32Value) {
  SpiSink sSink;
  ssd2119::RectFill(sSink, *pRect, ui32Value);
}

std::uint32_t Kentec320x240x16_SSD2119ColorTranslate(void*, std::uint32_t ui32Value) {
  return ssd2119::ColorTranslate(ui32Value);
}

// No frame buffer: every pixel is already on the panel.
void Kentec320x240x16_SSD2119Flush(void*) {}

constinit const tDisplay g_sKentec320x240x16_SSD2119 = {
    sizeof(tDisplay),
    nullptr,
    ssd2119::kWidth,
    ssd2119::kHeight,
    Kentec320x240x16_SSD2119PixelDraw,
    Kentec320x240x16_SSD2119PixelDrawMultiple,
    Kentec320x240x16_SSD2119LineDrawH,
    Kentec320x240x16_SSD2119LineDrawV,
    Kentec320x240x16_SSD2119RectFill,
    Kentec320x240x16_SSD2119ColorTranslate,
    Kentec320x240x16_SSD2119Flush,
};
