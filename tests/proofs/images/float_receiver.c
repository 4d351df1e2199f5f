/* Floating point in the touch receiver, which runs inside the touch interrupt and is reached only
 * through the pointer main registers. */
#include "tiny.h"

static volatile float scale = 2.0f;

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + (int32_t)((float)i32X * scale) + i32Y;
}
void caseUart(void) {}
