// Serial console on UART0 (PA0 receive, PA1 transmit), 115,200 baud nominal,
// 8N1: the driver that implements the console port (console_port.h) and hands
// received bytes to the line logic (commandLine.h).
#pragma once

void Init_UARTA();

// UART0 interrupt (vector 21, priority 4): transmit queue refill, echo, and
// every received byte into the receive store. Integer only; never waits.
extern "C" void UART0_Handler();
