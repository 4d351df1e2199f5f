/* Floating point inside the UART interrupt. */
#include "tiny.h"

/* The interrupt hook calls a separate noinline function that multiplies a volatile float, so the
   floating-point work sits in a callee. */
static volatile float received = 0.5f;

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
__attribute__((noinline)) void scaleReceived(void) { received = received * 3.0f; }
void caseUart(void) { scaleReceived(); }
