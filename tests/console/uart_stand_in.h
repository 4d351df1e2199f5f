// Stand-in for UART0 and the main loop around the console logic on the host:
// records every byte the console sends, holds received bytes in a receive FIFO
// that the "interrupt" drains through receiveByte as the handler does, and
// runs processString as the main loop does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct UartStandIn {
  std::string sent;               // bytes on the transmit line, in order
  std::deque<std::uint8_t> fifo;  // received, not yet taken by the interrupt
  bool paused = false;            // receiveByte asked to stop taking bytes
  bool inInterrupt = false;
  int maskDepth = 0;        // nesting of maskConsoleInterrupt
  int resumedUnmasked = 0;  // resumeReception calls made without the mask
  // Bytes that arrive on the receive line each time the main loop sends one
  // (the interrupt then runs between two main-loop bytes). 0: none.
  std::size_t arrivalsPerMainLoopByte = 0;
  std::string toArrive;  // the line's future, consumed by those arrivals

  // Fresh state: empty line, defaults in the four settings, a new 50-byte command buffer.
  void reset();
  // The receive interrupt: takes bytes from the FIFO until it is empty or reception pauses.
  void receiveInterrupt();
  // Feeds bytes into the FIFO and lets the interrupt take them.
  void receive(const std::string& bytes);
  // Main loop passes (interrupt between them) until nothing is waiting anywhere.
  void runUntilIdle();
  // The main-loop side of one byte sent (called by the putChar stand-in).
  void mainLoopSent();
};

extern UartStandIn uartStandIn;
// The 50-byte command buffer, as main allocates it.
extern char* commandBuffer;
