// Serial console on UART0 (PA0 receive, PA1 transmit), 115,200 baud nominal, 8N1.
#pragma once

void Init_UARTA();
// Output in order, callable from the main loop and from the UART interrupt:
// returns once the byte is in the transmit FIFO or queued behind it (1 KiB);
// waits only while that queue is full.
void putChar(char c);
void putString(const char* s);

// UART0 interrupt (vector 21, priority 4): transmit queue refill, echo, line
// collection. Integer only.
extern "C" void UART0_Handler();

// Main loop: normalise, echo and execute the waiting line at `temp`.
void processString(char* temp);
char* sanitizeStringNew(char* str);
