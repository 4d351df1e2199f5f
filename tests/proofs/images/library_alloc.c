/* A C library routine that allocates behind the caller's back (strdup). */
#include "tiny.h"

static char* volatile copy;

void caseStart(void) {}
void caseLoop(void) { copy = strdup("1F5"); }
void caseClick(tWidget* psWidget) { (void)psWidget; }
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y) {
  return (int32_t)ui32Message + i32X + i32Y;
}
void caseUart(void) {}
