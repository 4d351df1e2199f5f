// main: the start-up sequence and the one cooperative loop.
#include "grDispMain/grDispMain.h"

#include <cstdlib>

#include "InitializeFunctions/InitializeFunctions.h"
#include "driverlib/fpu.h"
#include "driverlib/sysctl.h"
#include "grDispMain/periodic_redraw.h"
#include "grlib/widget.h"
#include "homeScreen/homeScreen.h"
#include "lcd_tools/Kentec320x240x16_SSD2119_SPI.h"
#include "lcd_tools/touch.h"
#include "logo/logo.h"
#include "myUart/commandLine.h"

constinit std::uint32_t ui32SysClock = 0;
constinit char* input_str = nullptr;
constinit char* temp_str = nullptr;
constinit volatile char doUARTOperation = 0;

int main() {
  // The buffer must exist, and line reception be started on it, before the
  // UART receive interrupt is enabled (system_init).
  input_str = static_cast<char*>(std::malloc(kCommandBufferSize));
  startLineReception();

  system_init();
  FPUEnable();
  FPUStackingDisable();
  ui32SysClock = SysCtlClockGet();
  Kentec320x240x16_SSD2119Init(ui32SysClock);
  GrContextInit(&sContext, &g_sKentec320x240x16_SSD2119);
  TouchScreenInit(ui32SysClock);
  TouchScreenCallbackSet(WidgetPointerMessage);

  clr_scrn_total();
  GrImageDraw(&sContext, g_VIRNlogoImage, 0, 0);
  GrFlush(&sContext);
  ms_delay(2000);
  clr_scrn_total();
  // Taps during the splash were made on no screen: the library drops them, as
  // they were pressed before home's buttons were painted.
  homeScreen();

  int count1 = 0;
  int count2 = 0;
  for (;;) {
    WidgetMessageQueueProcess();
    if (doUARTOperation != 0) processString(input_str);
    periodicRedraw(screenChar, count1, count2);
  }
}
