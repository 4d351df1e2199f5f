/* Floating point in main before FPUStackingDisable: from then on every exception taken from thread
 * mode stacks the 26-word frame. */
#include "tiny.h"

static volatile float gain = 1.5f;

void caseStart(void) { gain = gain * 2.0f; }
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
