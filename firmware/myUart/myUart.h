// Serial console on UART0 (PA0 receive, PA1 transmit), 115,200 baud nominal, 8N1.
#pragma once

void Init_UARTA();
// Blocking output; callable from the main loop and from the UART interrupt.
void putChar(char c);
void putString(const char* s);

// UART0 receive interrupt (vector 21, priority 4): echo, line collection. Integer only.
extern "C" void UART0_Handler();

// Main loop: normalise, echo and execute the waiting line at `temp`.
void processString(char* temp);
char* sanitizeStringNew(char* str);
