#include "message_queue.h"

namespace grlib {

constinit MessageQueue g_sMessageQueue{};
constinit PaintQueue g_sPaintQueue{};
constinit std::uint32_t g_ui32PaintsDelivered = 0;

bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage) {
  auto& sRing = psQueue->sRing;
  if (sRing.Empty()) {
    return false;
  }
  *psMessage = sRing.psSlots[sRing.ui8Read];
  sRing.Drop();
  return true;
}

std::uint32_t QueueCount(const MessageQueue* psQueue) {
  const auto& sRing = psQueue->sRing;
  return sRing.Waiting(sRing.WriteIndex(), sRing.ui8Read);
}

bool PaintQueueAdd(PaintQueue* psPaints, const MessageQueue* psQueue, tWidget* psWidget) {
  auto& sRing = psPaints->sRing;
  if (sRing.Waiting(sRing.ui8Write, sRing.ui8Read) == sRing.kMostWaiting) {
    return false;
  }
  sRing.psSlots[sRing.ui8Write] = PaintRequest{psWidget, psQueue->sRing.WriteIndex()};
  sRing.Publish();
  return true;
}

tWidget* PaintQueueTakeDue(PaintQueue* psPaints, const MessageQueue* psQueue) {
  auto& sRing = psPaints->sRing;
  // The drainer takes messages one at a time and asks before each, so the
  // message read index stops exactly at a request's mark.
  if (sRing.Empty() || sRing.psSlots[sRing.ui8Read].ui8AfterMessage != psQueue->sRing.ui8Read) {
    return nullptr;
  }
  tWidget* psWidget = sRing.psSlots[sRing.ui8Read].psWidget;
  sRing.Drop();
  return psWidget;
}

}  // namespace grlib
