// Clock, processor interrupts and serial port set-up; the millisecond busy-wait.
// Main-loop (start-up) context.
#include "InitializeFunctions/InitializeFunctions.h"
#include "driverlib/interrupt.h"
#include "driverlib/sysctl.h"
#include "myUart/myUart.h"

namespace {
// RCC word: SYSDIV 4 (divide by 5), USESYSDIV, XTAL 0x15 (16 MHz), main
// oscillator, PLL on and not bypassed: 400 MHz / 2 / 5.
constexpr std::uint32_t kClockConfig = 0x02400540;
constexpr std::uint32_t kSystemClockHz = 40'000'000;
static_assert(sysctl::clockFromRcc(kClockConfig, sysctl::rcc2::RESET_VALUE) == kSystemClockHz,
              "the clock word must select 40 MHz");
}  // namespace

void system_init() {
  SysCtlClockSet(kClockConfig);
  EnableInterrupts();
  IntMasterEnable();
  Init_UARTA();
}

void EnableInterrupts() { __asm volatile("cpsie i" ::: "memory"); }

void ms_delay(std::uint32_t delay) { SysCtlDelay(sysctl::delayCountsForMs(SysCtlClockGet(), delay)); }
