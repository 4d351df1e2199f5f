/* A button callback whose frame alone is larger than the stack: the measured peak must exceed it. */
#include "tiny.h"

void caseStart(void) {}
void caseLoop(void) {}

void caseClick(tWidget* psWidget) {
  volatile uint8_t line[560];
  for (uint32_t i = 0; i < sizeof line; i += 4) line[i] = (uint8_t)(uintptr_t)psWidget;
  pixel(line[3], line[5]);
}

int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
