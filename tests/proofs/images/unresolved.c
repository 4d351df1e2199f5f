/* A call through a pointer computed at run time: no table in the image says where it goes. */
#include "tiny.h"

static volatile uint32_t choice;

void caseStart(void) {}

void caseLoop(void) {
  void (*operation)(void) = (void (*)(void))(choice | 1u);
  operation();
}

void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
