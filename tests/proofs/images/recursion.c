/* Mutual recursion in the main loop: no finite bound exists. */
#include "tiny.h"

/* Each main-loop pass runs depth through two functions that call each other until n reaches zero,
   then stores the result back: from 3, countUp returns 1 + 2 + 1 = 4. */
static volatile uint32_t depth = 3;
uint32_t countDown(uint32_t n);

__attribute__((noinline)) uint32_t countUp(uint32_t n) { return n == 0 ? 0 : countDown(n - 1) + 1; }
__attribute__((noinline)) uint32_t countDown(uint32_t n) { return n == 0 ? 0 : countUp(n - 1) + 2; }

void caseStart(void) {}
void caseLoop(void) { depth = countUp(depth); }
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
