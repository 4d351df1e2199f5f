// Serial console on UART0 (PA0 receive, PA1 transmit), 115,200 baud nominal, 8N1.
#pragma once

#include <cstdint>

// Output waits in a transmit queue behind the 16-byte transmit FIFO. The main
// loop may fill it up to kTransmitQueueSize - kEchoReserve; the last
// kEchoReserve bytes are the receive interrupt's, so its echo never waits on
// the main loop. A pasted line of n characters echoes n + 2 bytes (CR -> CR
// LF CR) in the time n + 1 bytes leave, so while the main loop keeps its part
// full the echo gains at most 2 bytes per line: 512 bytes cover 256 lines.
constexpr std::uint32_t kTransmitQueueSize = 2048;
constexpr std::uint32_t kEchoReserve = 512;
static_assert((kTransmitQueueSize & (kTransmitQueueSize - 1)) == 0, "indices wrap by masking");
static_assert(kEchoReserve < kTransmitQueueSize);

void Init_UARTA();
// Main loop only. Output in order: returns once the byte is in the transmit
// FIFO or queued behind it; waits (interrupts live) while the main loop's part
// of the queue is full.
void putChar(char c);
void putString(const char* s);

// UART0 interrupt (vector 21, priority 4): transmit queue refill, echo, and
// every received byte into the receive store. Integer only; never waits.
extern "C" void UART0_Handler();

// Main loop, while doUARTOperation is set: takes the next received line into
// the command buffer at `temp`, then normalises, echoes and executes it.
void processString(char* temp);
char* sanitizeStringNew(char* str);
