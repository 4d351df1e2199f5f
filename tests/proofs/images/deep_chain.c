/* A button callback with a large frame: the thread path alone leaves no room for the handlers. */
#include "tiny.h"

void caseStart(void) {}
void caseLoop(void) {}

void caseClick(tWidget* psWidget) {
  volatile uint8_t line[460];
  line[(uintptr_t)psWidget % 460] = 1;
  pixel(line[3], line[5]);
}

int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
