/* More constant data than the chip's 256 KiB of flash. */
#include "tiny.h"

const uint8_t table[300 * 1024] = {1};
static volatile uint32_t index_;

void caseStart(void) {}
void caseLoop(void) { index_ = table[index_]; }
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
