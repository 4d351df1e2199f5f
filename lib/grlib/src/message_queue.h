// The widget tree's two queues, both static and of fixed capacity, both
// stored in a ring::Ring (its memory-order rule is theirs):
//  - the message queue, a ring of 16 slots shared by the touch interrupt
//    (adds pointer messages) and the main loop (adds other messages, drains);
//    one slot always stays free, so at most 15 messages wait, every slot
//    open to pointer messages;
//  - the paint queue, a ring of 16 slots of paint requests, at most
//    WIDGET_PAINT_QUEUE_CAPACITY (15) waiting, added and drained by the main
//    loop alone. Each request remembers how many messages had been queued
//    when it was made, so the drainer delivers paints and messages in the
//    order they were asked for although they wait in different rings.
//
// Message queue safety without disabling interrupts:
//  - adders take a one-byte lock with an atomic test-and-set and never wait;
//    an adder that finds it held drops its message. Only a lock holder is
//    the ring's producer, so the ring has one producer at a time.
//  - an adder fills the ring's free slot, then publishes it; the drainer
//    copies the oldest message out and only then frees its slot.
//  - a pointer move may be merged into the newest waiting message when that
//    is a move too, but never into the oldest waiting one, which the drainer
//    may be copying at the moment the interrupt arrives. The merge rewrites a
//    published message, which the ring allows only where its consumer cannot
//    run meanwhile: the drainer is the main loop, which does not run while
//    the touch interrupt adds, and a main-loop adder runs instead of it.
// Integer only: the adder runs in the touch interrupt, where the FP registers
// are not saved.
#pragma once

#include <cstdint>

#include "grlib/widget.h"
#include "ring/ring.h"

namespace grlib {

constexpr std::uint32_t kQueuePostOrder = 0x1;    // walk children before parents
constexpr std::uint32_t kQueueStopOnClaim = 0x2;  // stop at the first widget that claims it

struct QueuedMessage {
  std::uint32_t ui32Flags;
  tWidget* psWidget;
  std::uint32_t ui32Message;
  std::uint32_t ui32Param1;
  std::uint32_t ui32Param2;
  // g_ui32PaintsDelivered when the message was queued: a pointer down acts
  // only on widgets painted by then (see tWidget::ui32VisibleSince).
  std::uint32_t ui32PaintsSeen;
};

// At most 15 messages wait, one of the 16 slots always free: the queue's
// documented capacity (docs/graphics.md), which the tests hold it to.
constexpr std::uint32_t kMostMessagesWaiting = 15;

struct MessageQueue {
  ring::Ring<QueuedMessage, 16> sRing;
  bool bLock;  // taken by test-and-set
};
static_assert(kMostMessagesWaiting < decltype(MessageQueue::sRing)::kCapacity);

struct PaintRequest {
  tWidget* psWidget;
  // The message ring's published() count at the request: the paint goes out
  // when the drainer's taken() count reaches it, after the messages queued
  // before it.
  std::uint32_t ui32AfterMessages;
};

// At most WIDGET_PAINT_QUEUE_CAPACITY requests wait, one slot always free.
struct PaintQueue {
  ring::Ring<PaintRequest, 16> sRing;
};
static_assert(WIDGET_PAINT_QUEUE_CAPACITY < decltype(PaintQueue::sRing)::kCapacity);

// The queues of the widget tree.
extern MessageQueue g_sMessageQueue;
extern PaintQueue g_sPaintQueue;
// Paints delivered since reset (one per widget painted from the paint queue),
// never 0 once a paint went out; written by the main loop, read by the touch
// interrupt (one aligned word).
extern std::uint32_t g_ui32PaintsDelivered;

// Queues or merges the message; false when it was dropped (lock held, or the
// ring full; a merge takes no slot). Inlined into its two callers, so the touch
// interrupt's path is one small frame: the fields come as arguments and no record is built on the stack.
[[gnu::always_inline]] __attribute__((target("general-regs-only"))) inline bool QueueAdd(
    MessageQueue* psQueue, std::uint32_t ui32Flags, tWidget* psWidget, std::uint32_t ui32Message,
    std::uint32_t ui32Param1, std::uint32_t ui32Param2) {
  if (__atomic_test_and_set(&psQueue->bLock, __ATOMIC_ACQUIRE)) {
    return false;
  }
  auto& sRing = psQueue->sRing;
  QueuedMessage* psSlot = nullptr;
  if (ui32Message == WIDGET_MSG_PTR_MOVE) {
    QueuedMessage* psNewest = sRing.newestBehindOldest();
    if (psNewest != nullptr && psNewest->ui32Message == WIDGET_MSG_PTR_MOVE &&
        psNewest->psWidget == psWidget && psNewest->ui32Flags == ui32Flags) {
      psSlot = psNewest;
    }
  }
  const bool bMerge = psSlot != nullptr;
  if (!bMerge && sRing.room() > sRing.kCapacity - kMostMessagesWaiting) {
    psSlot = sRing.freeSlot();
    psSlot->ui32Flags = ui32Flags;
    psSlot->psWidget = psWidget;
    psSlot->ui32Message = ui32Message;
    psSlot->ui32PaintsSeen = __atomic_load_n(&g_ui32PaintsDelivered, __ATOMIC_RELAXED);
  }
  if (psSlot != nullptr) {
    psSlot->ui32Param1 = ui32Param1;
    psSlot->ui32Param2 = ui32Param2;
    if (!bMerge) {
      sRing.publish();
    }
  }
  __atomic_clear(&psQueue->bLock, __ATOMIC_RELEASE);
  return psSlot != nullptr;
}

// Copies the oldest waiting message out and frees its slot; false when none waits.
bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage);
// Messages waiting (for tests and diagnostics).
std::uint32_t QueueCount(const MessageQueue* psQueue);

// Main loop: queues a paint request behind the messages waiting now; false
// when WIDGET_PAINT_QUEUE_CAPACITY paint requests already wait.
bool PaintQueueAdd(PaintQueue* psPaints, const MessageQueue* psQueue, tWidget* psWidget);
// The widget of the oldest paint request once every message queued before it
// has been taken, and frees its slot; null otherwise.
tWidget* PaintQueueTakeDue(PaintQueue* psPaints, const MessageQueue* psQueue);

}  // namespace grlib
