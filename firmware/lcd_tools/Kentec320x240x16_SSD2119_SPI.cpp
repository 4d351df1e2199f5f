// SSD2119 over SSI2: bus set-up, word framing, controller start-up and the
// display record. Main-loop context only (start-up and graphics library).
//
// Every 16-bit word is one chip-select frame: D/C level, CS low, high byte,
// low byte, wait until SSI2 is idle, CS high; a run of data words sets the
// D/C level once, before its first frame. Pin levels change only through
// masked GPIODATA addresses, so the touch interrupt's pins on ports A, D and F
// are never disturbed.
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"

#include <iterator>

#include "board/board_wiring.h"
#include "driverlib/gpio.h"
#include "driverlib/ssi.h"
#include "driverlib/sysctl.h"
#include "driverlib/sysctl_math.h"
#include "hw/tm4c123gh6pm.h"
#include "lcd_tools/ssd2119_ops.h"

namespace {

using namespace wiring;
using namespace wiring::lcd;

constexpr std::uint32_t kSsiBase = hw::SSI2_BASE;
constexpr std::uint32_t kSsiBitRate = 10'000'000;
constexpr std::uint32_t kSsiProtocolSpo0Sph0 = 0;
constexpr std::uint32_t kSsiModeMaster = 0;
constexpr std::uint32_t kSsiDataWidth = 8;

constexpr std::uint32_t kResetAssertMs = 10;
constexpr std::uint32_t kResetRecoverMs = 20;
constexpr std::uint32_t kWakeUpMs = 30;

// Every frame waits for SSI2 to be idle before chip select rises, and nothing
// else uses SSI2, so each frame starts with the 8-entry transmit FIFO empty:
// its two bytes need no room check. The pieces below are forced inline so no
// call is made per pixel.
__attribute__((always_inline)) inline void StartFrame(std::uint32_t ui32High, std::uint32_t ui32Low) {
  GPIOPinWrite(kControlPort, kChipSelectPin, 0);
  SSIDataPutUnchecked(kSsiBase, ui32High);
  // 8-bit frames: the port sends only the low byte of what is written.
  SSIDataPutUnchecked(kSsiBase, ui32Low);
}
__attribute__((always_inline)) inline void EndFrame() {
  // BSY stays set until the last bit has left the shift register.
  while (SSIBusy(kSsiBase)) {
  }
  GPIOPinWrite(kControlPort, kChipSelectPin, kChipSelectPin);
}

__attribute__((always_inline)) inline void WriteWordSPI(std::uint8_t ui8DataCommand, std::uint16_t ui16Data) {
  GPIOPinWrite(kControlPort, kDataCommandPin, ui8DataCommand);
  StartFrame(ui16Data >> 8, ui16Data);
  EndFrame();
}

__attribute__((always_inline)) inline void WriteCommandSPI(std::uint16_t ui16Data) {
  WriteWordSPI(0, ui16Data);
}
__attribute__((always_inline)) inline void WriteDataSPI(std::uint16_t ui16Data) {
  WriteWordSPI(kDataCommandPin, ui16Data);
}

// Empty asm statements that pin work on a value to a point of the code: the
// first needs the value computed there, the second may change it, so work on
// it cannot move across. The run loop below uses them to keep work off the
// stretch between SSI2 going idle and the next frame's first byte, where each
// cycle is a cycle of idle wire.
__attribute__((always_inline)) inline void ComputedBy(std::uint32_t ui32Value) {
  asm volatile("" : : "r"(ui32Value));
}
__attribute__((always_inline)) inline void UpdatedAfter(std::int32_t& i32Value) {
  asm volatile("" : "+r"(i32Value));
}

// i32Count data words (none when 0 or below), the values from successive
// calls of next(), each in a chip-select frame of its own; D/C is set once
// for the run. While a frame shifts (64 cycles at 40 MHz, more with longer
// frames) the loop counts and prepares the next word's bytes, so once SSI2
// is seen idle only the two chip-select stores come before the next frame's
// first byte. A turn of the loop for a repeated value is the idle poll, four
// stores, the count and one branch.
template <typename NextWord>
__attribute__((always_inline)) inline void WriteDataRunSPI(std::int32_t i32Count, NextWord next) {
  if (i32Count <= 0) return;
  GPIOPinWrite(kControlPort, kDataCommandPin, kDataCommandPin);
  std::uint32_t ui32Word = next();
  StartFrame(ui32Word >> 8, ui32Word);
  if (--i32Count != 0) {
    do {
      ui32Word = next();
      const std::uint32_t ui32High = ui32Word >> 8;
      ComputedBy(ui32Word);
      ComputedBy(ui32High);
      EndFrame();
      StartFrame(ui32High, ui32Word);
      // Counted while the frame's bytes shift, not behind the idle wait.
      UpdatedAfter(i32Count);
    } while (--i32Count != 0);
  }
  EndFrame();
}

inline void LED_ON() { GPIOPinWrite(kBacklightPort, kBacklightPin, kBacklightPin); }
inline void LED_OFF() { GPIOPinWrite(kBacklightPort, kBacklightPin, 0); }

struct SpiSink {
  __attribute__((always_inline)) void command(std::uint16_t ui16Index) { WriteCommandSPI(ui16Index); }
  __attribute__((always_inline)) void data(std::uint16_t ui16Word) { WriteDataSPI(ui16Word); }
  template <typename NextWord>
  __attribute__((always_inline)) void dataRun(std::int32_t i32Count, NextWord next) {
    WriteDataRunSPI(i32Count, next);
  }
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
    {ssd2119::kRegGamma1, 0x0000},
    {ssd2119::kRegGamma2, 0x0400},
    {ssd2119::kRegGamma3, 0x0106},
    {ssd2119::kRegGamma4, 0x0700},
    {ssd2119::kRegGamma5, 0x0002},
    {ssd2119::kRegGamma6, 0x0702},
    {ssd2119::kRegGamma7, 0x0707},
    {ssd2119::kRegGamma8, 0x0203},
    {ssd2119::kRegGamma9, 0x1400},
    {ssd2119::kRegGamma10, 0x0F03},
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

// The module's ports with a pin commit-locked at reset: PD7 is its reset line;
// PF0 shares the backlight's port (unused, but committed with the rest).
constexpr std::uint32_t kCommitLockedPorts[] = {kResetPort, kBacklightPort};

// Opens the lock, commits all eight pins, locks again.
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

  for (std::uint32_t ui32Port : kCommitLockedPorts) CommitAllPins(ui32Port);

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
  const std::uint32_t ui32ClockMS = sysctl::delayCountsPerMs(ui32SysClock);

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
