/* The UART interrupt jumps through a register in assembly: no call-graph data says where to. */
#include "tiny.h"

static volatile uint32_t pending;

static void drain(void) { pending = 0; }

void caseStart(void) {}
void caseLoop(void) {}
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) { asmDispatch(pending, drain); }
