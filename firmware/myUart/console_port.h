// The console port: the line logic (commandLine.cpp) and the serial hardware
// meet here and nowhere else. The UART0 driver (myUart.cpp) implements the
// outbound side and the interrupt mask on the target, a stand-in for UART0 in
// the host tests; the line logic implements the inbound side, receiveByte,
// which the driver's interrupt handler calls for every received byte.
#pragma once

#include <cstdint>

// ---- Inbound: the line logic's ----

// Interrupt context, integer only, never waits. Echoes one received byte and
// keeps it. `overrun`: the UART lost characters just before this one.
void receiveByte(std::uint8_t byte, bool overrun);

// ---- Outbound: the driver's ----
// Output waits in the transmit queue behind the 16-byte transmit FIFO; its
// sizes and the echo's reserve: transmit_queue.h.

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
