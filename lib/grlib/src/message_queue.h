// The widget tree's two queues, both static and of fixed capacity:
//  - the message queue, a ring of 16 slots shared by the touch interrupt
//    (adds pointer messages) and the main loop (adds other messages, drains);
//    every slot is open to pointer messages;
//  - the paint queue, a ring of 16 slots of paint requests, added and drained
//    by the main loop alone. Each request remembers the message queue's write
//    index when it was made, so the drainer delivers paints and messages in the
//    order they were asked for although they wait in different rings.
//
// Message queue safety without disabling interrupts:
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

// N slots, at most N - 1 waiting; indices wrap by masking. The storage and
// index rule of a single-producer, single-consumer ring: one writer fills
// FreeSlot() and then Publish()es it, one reader copies Oldest() and then
// Drop()s it. The publishing store is a release, the reader's load of the
// write index an acquire (and the other way round for the read index), so a
// published slot is seen whole.
template <typename T, std::uint8_t N>
struct SlotRing {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "ring indices wrap by masking");
  static constexpr std::uint8_t kSlots = N;
  static constexpr std::uint8_t kMostWaiting = N - 1;

  T psSlots[N];
  std::uint8_t ui8Write;  // next free slot; written by the producer only
  std::uint8_t ui8Read;   // oldest waiting slot; written by the consumer only

  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) static constexpr std::uint8_t Next(
      std::uint8_t ui8Index) {
    return static_cast<std::uint8_t>((ui8Index + 1) & (N - 1));
  }
  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) static constexpr std::uint8_t Previous(
      std::uint8_t ui8Index) {
    return static_cast<std::uint8_t>((ui8Index - 1) & (N - 1));
  }
  // The producer's view: the write index is its own, the read index the consumer's.
  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) std::uint8_t ReadIndex() const {
    return __atomic_load_n(&ui8Read, __ATOMIC_ACQUIRE);
  }
  // The consumer's view.
  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) std::uint8_t WriteIndex() const {
    return __atomic_load_n(&ui8Write, __ATOMIC_ACQUIRE);
  }
  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) static constexpr std::uint32_t Waiting(
      std::uint8_t ui8WriteAt, std::uint8_t ui8ReadAt) {
    return static_cast<std::uint32_t>((ui8WriteAt - ui8ReadAt) & (N - 1));
  }
  [[gnu::always_inline]] __attribute__((target("general-regs-only"))) void Publish() {
    __atomic_store_n(&ui8Write, Next(ui8Write), __ATOMIC_RELEASE);
  }
  [[gnu::always_inline]] void Drop() { __atomic_store_n(&ui8Read, Next(ui8Read), __ATOMIC_RELEASE); }
  [[gnu::always_inline]] bool Empty() const { return ui8Read == WriteIndex(); }
};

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

struct MessageQueue {
  SlotRing<QueuedMessage, 16> sRing;
  bool bLock;  // taken by test-and-set
};

struct PaintRequest {
  tWidget* psWidget;
  // The message queue's write index at the request: the paint goes out when
  // the drainer's read index reaches it, after the messages queued before it.
  std::uint8_t ui8AfterMessage;
};

struct PaintQueue {
  SlotRing<PaintRequest, 16> sRing;
};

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
  const std::uint8_t ui8Write = sRing.ui8Write;
  const std::uint8_t ui8Read = sRing.ReadIndex();
  QueuedMessage* psSlot = nullptr;
  if (ui32Message == WIDGET_MSG_PTR_MOVE && ui8Write != ui8Read) {
    const std::uint8_t ui8Newest = sRing.Previous(ui8Write);
    QueuedMessage& sNewest = sRing.psSlots[ui8Newest];
    if (ui8Newest != ui8Read && sNewest.ui32Message == WIDGET_MSG_PTR_MOVE && sNewest.psWidget == psWidget &&
        sNewest.ui32Flags == ui32Flags) {
      psSlot = &sNewest;
    }
  }
  const bool bMerge = psSlot != nullptr;
  if (!bMerge && sRing.Waiting(ui8Write, ui8Read) < sRing.kMostWaiting) {
    psSlot = &sRing.psSlots[ui8Write];
    psSlot->ui32Flags = ui32Flags;
    psSlot->psWidget = psWidget;
    psSlot->ui32Message = ui32Message;
    psSlot->ui32PaintsSeen = __atomic_load_n(&g_ui32PaintsDelivered, __ATOMIC_RELAXED);
  }
  if (psSlot != nullptr) {
    psSlot->ui32Param1 = ui32Param1;
    psSlot->ui32Param2 = ui32Param2;
    if (!bMerge) {
      sRing.Publish();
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
// when 15 paint requests already wait.
bool PaintQueueAdd(PaintQueue* psPaints, const MessageQueue* psQueue, tWidget* psWidget);
// The widget of the oldest paint request once every message queued before it
// has been taken, and frees its slot; null otherwise.
tWidget* PaintQueueTakeDue(PaintQueue* psPaints, const MessageQueue* psQueue);

}  // namespace grlib
