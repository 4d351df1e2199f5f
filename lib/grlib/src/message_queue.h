// The widget message queue: a ring of 16 slots shared by the touch interrupt
// (adds pointer messages) and the main loop (adds paint requests, drains).
//
// Safety without disabling interrupts:
//  - adders take a one-byte lock with an atomic test-and-set and never wait;
//    an adder that finds it held drops its message. Only a lock holder writes
//    slots or the write index.
//  - an adder fills the free slot at the write index, then publishes it by
//    advancing the index; the drainer reads only slots before the write index,
//    copies the oldest one out and only then advances the read index.
//  - a pointer move may be merged into the newest waiting message when that
//    is a move too, but never into the oldest waiting slot, which the drainer
//    may be copying at the moment the interrupt arrives.
// Integer only: the adder runs in the touch interrupt, where the FP registers
// are not saved.
#pragma once

#include <cstdint>

#include "grlib/widget.h"

namespace grlib {

constexpr std::uint32_t kQueueSlots = 16;
static_assert((kQueueSlots & (kQueueSlots - 1)) == 0, "ring indices wrap by masking");

constexpr std::uint32_t kQueuePostOrder = 0x1;    // walk children before parents
constexpr std::uint32_t kQueueStopOnClaim = 0x2;  // stop at the first widget that claims it

struct QueuedMessage {
  std::uint32_t ui32Flags;
  tWidget* psWidget;
  std::uint32_t ui32Message;
  std::uint32_t ui32Param1;
  std::uint32_t ui32Param2;
};

struct MessageQueue {
  QueuedMessage psSlots[kQueueSlots];
  std::uint8_t ui8Write;  // next free slot; written by lock holders only
  std::uint8_t ui8Read;   // oldest waiting slot; written by the drainer only
  bool bLock;             // taken by test-and-set
};

// Queues or merges the message; false when it was dropped (queue full or lock held).
__attribute__((target("general-regs-only"))) bool QueueAdd(MessageQueue* psQueue,
                                                           const QueuedMessage& sMessage);
// Copies the oldest waiting message out and frees its slot; false when none waits.
bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage);
// Messages waiting (for tests and diagnostics).
std::uint32_t QueueCount(const MessageQueue* psQueue);

}  // namespace grlib
