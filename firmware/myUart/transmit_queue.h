// The transmit queue's rule, free of hardware: output waits here behind the
// UART's 16-byte transmit FIFO, written against a FIFO sink.
//
// A sink is any type with `bool hasRoom()` (the transmit FIFO takes a byte
// now) and `void put(std::uint8_t byte)` (into it). The firmware's sink is
// UART0's flag and data registers (myUart.cpp); the host tests' stand-in for
// UART0 (tests/console/uart_stand_in.cpp) has a 16-byte FIFO of its own.
//
// Bytes leave in the order they were sent: straight into the FIFO only while
// nothing is queued, else behind the queue. The main loop may fill the queue
// up to kTransmitQueueSize - kEchoReserve; the last kEchoReserve bytes are the
// receive interrupt's, so its echo never waits on the main loop. A pasted line
// of n characters echoes n + 2 bytes (CR -> CR LF CR) in the time n + 1 bytes
// leave, so while the main loop keeps its part full the echo gains at most 2
// bytes per line: 512 bytes cover 256 lines.
//
// Not safe between contexts by itself: the caller serialises every call (the
// main loop masks the UART0 interrupt, whose handler is the other caller).
// Integer only, never waits.
#pragma once

#include <cstdint>

#include "ring/ring.h"

constexpr std::uint32_t kTransmitQueueSize = 2048;
constexpr std::uint32_t kEchoReserve = 512;
static_assert(kEchoReserve < kTransmitQueueSize);

class TransmitQueue {
 public:
  enum class Writer { kMainLoop, kEcho };

  constexpr TransmitQueue() = default;

  // Sends `byte` into the FIFO or queues it behind; false (the byte dropped)
  // when the writer's part of the queue is full.
  template <typename Fifo>
  bool send(Fifo& fifo, std::uint8_t byte, Writer writer) {
    if (queue_.empty() && fifo.hasRoom()) {
      fifo.put(byte);
      return true;
    }
    const std::uint32_t limit =
        writer == Writer::kEcho ? kTransmitQueueSize : kTransmitQueueSize - kEchoReserve;
    if (kTransmitQueueSize - queue_.room() >= limit) return false;
    return queue_.push(byte);
  }

  // Moves queued bytes into the FIFO while it has room.
  template <typename Fifo>
  void refill(Fifo& fifo) {
    std::uint8_t byte = 0;
    while (fifo.hasRoom() && queue_.pop(byte)) fifo.put(byte);
  }

  // Bytes wait for the FIFO.
  bool waiting() const { return !queue_.empty(); }

  // Empties the queue; nothing else may use it meanwhile.
  void clear() { queue_.clear(); }

 private:
  ring::Ring<std::uint8_t, kTransmitQueueSize> queue_;
};
