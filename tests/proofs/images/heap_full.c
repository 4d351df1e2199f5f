/* Static data that fits the chip's SRAM but leaves less than main's 50 bytes above it for the heap. */
#include "tiny.h"

static volatile uint8_t buffer[31168];

void caseStart(void) {}
void caseLoop(void) { buffer[buffer[0]] = 1; }
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
