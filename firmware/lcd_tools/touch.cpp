// Timer-paced sampling of the resistive panel and the ADC0 sequencer-3
// interrupt that alternates the drive of its two layers.
//
// Panel lines: PD1 X+ (AIN6), PF4 X-, PD0 Y+ (AIN7), PA2 Y-. Each conversion
// converts what the previous interrupt prepared, one timer period (1 ms)
// earlier. The steady cycle of states is 3, 1, 4, 2: X is read in state 1 and
// Y in state 2, which then runs the debouncer. Each layer is held low at both
// ends for one period before it is released and read, so an untouched panel
// reads near 0.
#include "lcd_tools/touch.h"

#include "board/board_wiring.h"
#include "driverlib/adc.h"
#include "driverlib/gpio.h"
#include "driverlib/interrupt.h"
#include "driverlib/sysctl.h"
#include "driverlib/timer.h"
#include "hw/tm4c123gh6pm.h"
#include "lcd_tools/touch_debounce.h"

constinit std::uint32_t g_ui32TSState = 0;
constinit volatile std::int16_t g_i16TouchX = 0;
constinit volatile std::int16_t g_i16TouchY = 0;
constinit tTouchReceiver g_pfnTSHandler = nullptr;

// Press threshold for both raw readings.
constinit std::int16_t g_i16TouchMin = 150;
constinit std::uint8_t g_ui8State = 0;
constinit std::int16_t g_pi16Samples[kTouchRingElements] = {};
constinit std::int8_t g_i8Index = 0;

namespace {

using namespace wiring;
using namespace wiring::touch;

constexpr std::uint32_t kAdcBase = hw::ADC0_BASE;
constexpr std::uint32_t kSequencer = 3;
constexpr std::uint32_t kSequencerBit = 1u << kSequencer;
constexpr std::uint32_t kOversampling = 16;
constexpr std::uint32_t kTriggerTimer = 5;
constexpr std::uint32_t kSequencerPriority = 0;
// Step 0 of sequencer 3:
//   6 IE  raise the interrupt   5 END  last step   4 D  0 = single-ended   3..0 input
constexpr std::uint32_t kStepIE = 1u << 6;
constexpr std::uint32_t kStepEnd = 1u << 5;
constexpr std::uint32_t kStepConfig = kStepIE | kStepEnd | kInputY;
static_assert(kStepConfig == 0x67);

// The board's touch priority is the NVIC's reset value, so nothing writes it.
static_assert(priority::kTouch == 0);

constexpr std::uint32_t kTimerBase = hw::TIMER1_BASE;
constexpr std::uint32_t kTimerA = 0xFF;
constexpr std::uint32_t kTimer32BitPeriodic = 0x22;
constexpr std::uint32_t kSamplesPerSecond = 1000;

constexpr hw::Register kAdcIsc = hw::at(kAdcBase, hw::adc::ISC);
constexpr hw::Register kAdcFifo3 = hw::at(kAdcBase, hw::adc::SSFIFO3);
constexpr hw::Register kAdcMux3 = hw::at(kAdcBase, hw::adc::SSMUX3);
constexpr hw::Register kDirD = hw::at(kPortD, hw::gpio::DIR);
constexpr hw::Register kAmselD = hw::at(kPortD, hw::gpio::AMSEL);
constexpr hw::Register kDirF = hw::at(kPortF, hw::gpio::DIR);
constexpr hw::Register kDirA = hw::at(kPortA, hw::gpio::DIR);
constexpr hw::Register kDataD = hw::at(kPortD, hw::gpio::dataMasked(kPinsPortD));
constexpr hw::Register kDataXMinus = hw::at(kPortF, hw::gpio::dataMasked(kPinXMinus));
constexpr hw::Register kDataYMinus = hw::at(kPortA, hw::gpio::dataMasked(kPinYMinus));
static_assert(kDataD.address == 0x4000700C && kDataXMinus.address == 0x40025040 &&
              kDataYMinus.address == 0x40004010);

__attribute__((target("general-regs-only"))) std::int16_t ReadResult() {
  return static_cast<std::int16_t>(kAdcFifo3.read());
}

__attribute__((target("general-regs-only"))) void PanelLinesToOutputs() {
  kDirD.set(kPinsPortD);
  kDirF.set(kPinXMinus);
  kDirA.set(kPinYMinus);
}

// Energise the Y layer (PD0 high, PA2 low) with X+ and X- low; next input AIN6.
__attribute__((target("general-regs-only"))) void PrepareYLayer() {
  kAmselD.clear(kPinYPlus);
  PanelLinesToOutputs();
  kDataXMinus.write(0);
  kDataYMinus.write(0);
  kDataD.write(kPinYPlus);
  kAdcMux3.write(kInputX);
}

// Energise the X layer (PD1 high, PF4 low) with Y+ and Y- low; next input AIN7.
__attribute__((target("general-regs-only"))) void PrepareXLayer() {
  kAmselD.clear(kPinXPlus);
  PanelLinesToOutputs();
  kDataD.write(kPinXPlus);
  kDataXMinus.write(0);
  kDataYMinus.write(0);
  kAdcMux3.write(kInputY);
}

}  // namespace

void TouchScreenInit(std::uint32_t ui32SysClock) {
  g_ui32TSState = 0;
  g_pfnTSHandler = nullptr;

  SysCtlPeripheralEnable(kPeriphAdc0);
  SysCtlPeripheralEnable(kPeriphGpioD);
  SysCtlPeripheralEnable(kPeriphGpioF);
  SysCtlPeripheralEnable(kPeriphGpioA);
  SysCtlPeripheralEnable(kPeriphTimer1);

  ADCHardwareOversampleConfigure(kAdcBase, kOversampling);
  ADCSequenceConfigure(kAdcBase, kSequencer, kTriggerTimer, kSequencerPriority);
  ADCSequenceStepConfigure(kAdcBase, kSequencer, 0, kStepConfig);
  ADCSequenceEnable(kAdcBase, kSequencer);
  ADCIntEnable(kAdcBase, kSequencer);
  IntEnable(hw::vectorNumber(hw::irq::ADC0SS3));

  GPIOPinTypeGPIOOutput(kPortD, kPinsPortD);
  GPIOPinTypeGPIOOutput(kPortF, kPinXMinus);
  GPIOPinTypeGPIOOutput(kPortA, kPinYMinus);
  GPIOPinWrite(kPortD, kPinsPortD, 0);
  GPIOPinWrite(kPortF, kPinXMinus, 0);
  GPIOPinWrite(kPortA, kPinYMinus, 0);

  // A Timer1 already running keeps its settings and paces the conversions.
  if ((hw::at(kTimerBase, hw::timer::CTL).read() & hw::timer::CTL_TAEN) != 0) return;

  TimerConfigure(kTimerBase, kTimer32BitPeriodic);
  TimerLoadSet(kTimerBase, kTimerA, ui32SysClock / kSamplesPerSecond - 1);
  TimerControlTrigger(kTimerBase, kTimerA, true);
  TimerEnable(kTimerBase, kTimerA);
}

// Main-loop context; a single aligned store, so the interrupt sees the old or the new receiver.
void TouchScreenCallbackSet(tTouchReceiver pfnCallback) { g_pfnTSHandler = pfnCallback; }

__attribute__((target("general-regs-only"))) void TouchScreenDebouncer() {
  TouchScreenDebounceStep(g_ui8State, g_i8Index, g_pi16Samples, g_i16TouchX, g_i16TouchY, g_i16TouchMin,
                          g_pfnTSHandler);
}

extern "C" __attribute__((target("general-regs-only"))) void TouchScreenIntHandler() {
  kAdcIsc.write(kSequencerBit);
  switch (g_ui32TSState) {
    case 3:
      // The conversion of the X layer with both Y ends low: settling only.
      static_cast<void>(kAdcFifo3.read());
      kAmselD.set(kPinYPlus);
      kDirD.clear(kPinYPlus);
      kDirA.clear(kPinYMinus);
      g_ui32TSState = 1;
      break;
    case 1:
      g_i16TouchX = ReadResult();
      PrepareYLayer();
      g_ui32TSState = 4;
      break;
    case 4:
      static_cast<void>(kAdcFifo3.read());
      kAmselD.set(kPinXPlus);
      kDirD.clear(kPinXPlus);
      kDirF.clear(kPinXMinus);
      g_ui32TSState = 2;
      break;
    case 2:
      g_i16TouchY = ReadResult();
      PrepareXLayer();
      TouchScreenDebouncer();
      g_ui32TSState = 3;
      break;
    case 0:
      // First interrupt after start-up: its conversion stays in the FIFO and state 3 drops it.
      PrepareXLayer();
      g_ui32TSState = 3;
      break;
    default:
      break;
  }
}
