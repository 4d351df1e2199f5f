/* Inline assembly in a compiled function pushes registers the compiler's frame figure does not count. */
#include "tiny.h"

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) { __asm volatile("push {r4-r11}\n\tpop {r4-r11}" ::: "memory"); }
