/* A second allocation, in the UART interrupt. */
#include "tiny.h"

static void* volatile line;

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) { line = malloc(8); }
