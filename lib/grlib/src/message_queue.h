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
//  - pointer messages may fill only kQueueSlots - 1 - kPaintReserve slots;
//    the rest stays free for the paint requests of a screen being built.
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

// Slots pointer messages leave to paint requests: the largest screen's buttons.
constexpr std::uint32_t kPaintReserve = WIDGET_QUEUE_PAINT_RESERVE;
static_assert(kPaintReserve < kQueueSlots - 1, "pointer messages need a slot");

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

// The one queue of the widget tree.
extern MessageQueue g_sMessageQueue;

__attribute__((target("general-regs-only"))) constexpr std::uint8_t QueueNext(std::uint8_t ui8Index) {
  return static_cast<std::uint8_t>((ui8Index + 1) & (kQueueSlots - 1));
}

// Queues or merges the message; false when it was dropped (lock held, or
// ui32MostWaiting messages already wait; a merge takes no slot). Inlined into its two callers, so the touch
// interrupt's path is one small frame: the fields come as arguments and no record is built on the stack.
[[gnu::always_inline]] __attribute__((target("general-regs-only"))) inline bool QueueAdd(
    MessageQueue* psQueue, std::uint32_t ui32MostWaiting, std::uint32_t ui32Flags, tWidget* psWidget,
    std::uint32_t ui32Message, std::uint32_t ui32Param1, std::uint32_t ui32Param2) {
  if (__atomic_test_and_set(&psQueue->bLock, __ATOMIC_ACQUIRE)) {
    return false;
  }
  const std::uint8_t ui8Write = psQueue->ui8Write;
  const std::uint8_t ui8Read = __atomic_load_n(&psQueue->ui8Read, __ATOMIC_ACQUIRE);
  QueuedMessage* psSlot = nullptr;
  if (ui32Message == WIDGET_MSG_PTR_MOVE && ui8Write != ui8Read) {
    const std::uint8_t ui8Newest = static_cast<std::uint8_t>((ui8Write - 1) & (kQueueSlots - 1));
    QueuedMessage& sNewest = psQueue->psSlots[ui8Newest];
    if (ui8Newest != ui8Read && sNewest.ui32Message == WIDGET_MSG_PTR_MOVE && sNewest.psWidget == psWidget &&
        sNewest.ui32Flags == ui32Flags) {
      psSlot = &sNewest;
    }
  }
  const bool bMerge = psSlot != nullptr;
  const std::uint32_t ui32Waiting = (ui8Write - ui8Read) & (kQueueSlots - 1);
  if (!bMerge && ui32Waiting < ui32MostWaiting) {
    psSlot = &psQueue->psSlots[ui8Write];
    psSlot->ui32Flags = ui32Flags;
    psSlot->psWidget = psWidget;
    psSlot->ui32Message = ui32Message;
  }
  if (psSlot != nullptr) {
    psSlot->ui32Param1 = ui32Param1;
    psSlot->ui32Param2 = ui32Param2;
    if (!bMerge) {
      __atomic_store_n(&psQueue->ui8Write, QueueNext(ui8Write), __ATOMIC_RELEASE);
    }
  }
  __atomic_clear(&psQueue->bLock, __ATOMIC_RELEASE);
  return psSlot != nullptr;
}

// Copies the oldest waiting message out and frees its slot; false when none waits.
bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage);
// Messages waiting (for tests and diagnostics).
std::uint32_t QueueCount(const MessageQueue* psQueue);

}  // namespace grlib
