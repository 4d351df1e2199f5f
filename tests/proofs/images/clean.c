/* Within every limit: the deepest thread path runs through the button callback and a display
 * operation, both reached only through pointers in the image data; FP math only in the main loop. */
#include "tiny.h"

static volatile float level = 1.5f;

void caseStart(void) {}

void caseLoop(void) { level = level * 1.25f; }

void caseClick(tWidget* psWidget) {
  volatile uint8_t line[96];
  line[(uintptr_t)psWidget % 96] = 1;
  pixel(line[3], line[5]);
}

int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X * i32Y;
}

void caseUart(void) { asmFrame(); }
