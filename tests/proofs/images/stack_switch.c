/* An assembly routine in the UART interrupt that moves sp where no static bound can follow. */
#include "tiny.h"

static uint32_t otherStack[16];

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) { asmSwitchStack(otherStack + 16); }
