// The console port: everything the line logic (commandLine.cpp) needs from the
// serial hardware. The UART0 driver (myUart.cpp) implements it on the target,
// a stand-in for UART0 in the host tests.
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

// Main loop only. Output in order: returns once the byte is in the transmit
// FIFO or queued behind it; waits (interrupts live) while the main loop's part
// of the queue is full.
void putChar(char c);

// Interrupt context: queues an echo byte without waiting; false when the
// transmit queue is full (the byte is dropped).
bool echoChar(char c);

// Keeps the UART0 interrupt from running until the matching restore; the touch
// interrupt (higher priority) stays live. Any context; nests.
std::uint32_t maskConsoleInterrupt();
void restoreConsoleInterrupt(std::uint32_t previous);

// Scope guard over the two calls above.
class ConsoleInterruptMask {
 public:
  ConsoleInterruptMask() : previous_(maskConsoleInterrupt()) {}
  ~ConsoleInterruptMask() { restoreConsoleInterrupt(previous_); }
  ConsoleInterruptMask(const ConsoleInterruptMask&) = delete;
  ConsoleInterruptMask& operator=(const ConsoleInterruptMask&) = delete;

 private:
  std::uint32_t previous_;
};
