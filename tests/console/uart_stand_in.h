// Stand-in for UART0 and the main loop around the console logic on the host,
// stepping in frame times (one byte each way per step, as on the wire):
//  - the receive line delivers one byte of `toArrive` per step into a receive
//    FIFO of the chip's depth (16); a byte that finds it full is lost and the
//    next stored one carries the overrun flag, as the UART does;
//  - the "interrupt" drains that FIFO through receiveByte after every step
//    unless it is held off (interruptHeldFor) or masked;
//  - output goes through the firmware's transmit queue (transmit_queue.h) into
//    a transmit FIFO of the chip's depth: echoChar may fill the queue, putChar
//    waits (steps) while the main loop's part is full; the transmit line takes
//    one byte of the FIFO per step, and the interrupt refills the FIFO from the
//    queue when it runs;
//  - the main loop runs processString when doUARTOperation is set, unless it
//    is busy (mainLoopBusyFor steps, as while drawing).
// The stand-in owns the definitions of main's globals (console_globals.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct UartStandIn {
  static constexpr std::size_t kFifoDepth = 16;

  std::string sent;                  // bytes on the transmit line, in order
  std::string echoed;                // every byte the interrupt queued, in order
  std::string answered;              // every byte the main loop queued, in order
  std::deque<char> transmitFifo;     // transmit FIFO (the queue behind it: transmit_queue.h)
  std::deque<std::uint16_t> fifo;    // received, not yet taken (bit 8: overrun flag)
  std::string toArrive;              // the receive line's future
  bool overrunPending = false;       // a byte was lost; the next stored one is flagged
  std::size_t bytesLostByFifo = 0;   // bytes the FIFO had no room for
  std::size_t interruptHeldFor = 0;  // steps the interrupt stays held off
  std::size_t mainLoopBusyFor = 0;   // steps the main loop stays busy
  bool inInterrupt = false;
  int maskDepth = 0;  // nesting of maskConsoleInterrupt

  // Fresh state: empty lines and queues, defaults in the four settings, a new
  // 50-byte command buffer.
  void reset();
  // Queues bytes on the receive line (they arrive one per step).
  void receive(const std::string& bytes) { toArrive += bytes; }
  // One frame time: a byte leaves, a byte arrives, the interrupt runs.
  void step();
  // The interrupt: refills the transmit FIFO, takes every byte waiting in the
  // receive FIFO.
  void receiveInterrupt();
  // Bytes wait in the transmit FIFO or queue.
  bool transmitting() const;
  // One main-loop pass and one step; the pass waits while the main loop is busy.
  void pass();
  // Passes until nothing is waiting anywhere (the transmit line drained too).
  void runUntilIdle();
};

extern UartStandIn uartStandIn;
// The 50-byte command buffer, as main allocates it.
extern char* commandBuffer;
