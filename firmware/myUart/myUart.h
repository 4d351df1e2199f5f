// Serial console on UART0 (PA0 receive, PA1 transmit), 115,200 baud nominal,
// 8N1: the driver behind the console port (console_port.h). It implements the
// port's outbound side and hands every received byte to its inbound side,
// receiveByte. Line reception is started by main, before Init_UARTA.
#pragma once

void Init_UARTA();

// UART0 interrupt (vector 21, priority 4): transmit queue refill, then every
// received byte to receiveByte (echo, receive store). Integer only; never waits.
extern "C" void UART0_Handler();
