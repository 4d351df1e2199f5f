// PLACEHOLDER: empty bodies so the image links while the driver layer is written.
#include "driverlib/adc.h"
#include "driverlib/fpu.h"
#include "driverlib/gpio.h"
#include "driverlib/interrupt.h"
#include "driverlib/ssi.h"
#include "driverlib/sysctl.h"
#include "driverlib/timer.h"
#include "driverlib/uart.h"

// Satisfies the linker for the driver calls with bodies that touch no register and keep no state.
// Calls return at once, delays included, and the few results are constants that do not depend on
// earlier calls.
void SysCtlClockSet(std::uint32_t) {}
// A plausible non-zero rate keeps arithmetic based on it meaningful: 40 MHz gives 13333 delay
// counts per millisecond.
std::uint32_t SysCtlClockGet() { return 40000000; }
extern "C" void SysCtlDelay(std::uint32_t) {}
void SysCtlPeripheralEnable(std::uint32_t) {}
void GPIOPinTypeGPIOOutput(std::uint32_t, std::uint8_t) {}
void GPIOPinTypeSSI(std::uint32_t, std::uint8_t) {}
void GPIOPinConfigure(std::uint32_t) {}
void SSIConfigSetExpClk(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void SSIEnable(std::uint32_t) {}
// Reports an empty FIFO and leaves the output word unwritten, so a loop draining until 0 ends on
// its first call.
std::int32_t SSIDataGetNonBlocking(std::uint32_t, std::uint32_t*) { return 0; }
void ADCHardwareOversampleConfigure(std::uint32_t, std::uint32_t) {}
void ADCSequenceConfigure(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void ADCSequenceStepConfigure(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void ADCSequenceEnable(std::uint32_t, std::uint32_t) {}
void ADCIntEnable(std::uint32_t, std::uint32_t) {}
void TimerConfigure(std::uint32_t, std::uint32_t) {}
void TimerLoadSet(std::uint32_t, std::uint32_t, std::uint32_t) {}
void TimerControlTrigger(std::uint32_t, std::uint32_t, bool) {}
void TimerEnable(std::uint32_t, std::uint32_t) {}
void UARTCharPut(std::uint32_t, unsigned char) {}
// Takes C linkage from the declaration in the included header.
bool IntMasterEnable() { return false; }
void IntEnable(std::uint32_t) {}
void FPUEnable() {}
void FPUStackingDisable() {}
