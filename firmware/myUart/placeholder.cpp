// PLACEHOLDER
#include "myUart/myUart.h"
// Set-up and line processing return at once without touching their input, while the UART0 handler
// loops forever, so code it interrupts never resumes.
void Init_UARTA() {}
void processString(char*) {}
extern "C" void UART0_Handler() {
  for (;;) {
  }
}
