#include "message_queue.h"

namespace grlib {

constinit MessageQueue g_sMessageQueue{};
constinit PaintQueue g_sPaintQueue{};
constinit std::uint32_t g_ui32PaintsDelivered = 0;

bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage) { return psQueue->sRing.pop(*psMessage); }

std::uint32_t QueueCount(const MessageQueue* psQueue) { return psQueue->sRing.size(); }

bool PaintQueueAdd(PaintQueue* psPaints, const MessageQueue* psQueue, tWidget* psWidget) {
  auto& sRing = psPaints->sRing;
  return sRing.size() < WIDGET_PAINT_QUEUE_CAPACITY &&
         sRing.push(PaintRequest{psWidget, psQueue->sRing.published()});
}

tWidget* PaintQueueTakeDue(PaintQueue* psPaints, const MessageQueue* psQueue) {
  auto& sRing = psPaints->sRing;
  // The drainer takes messages one at a time and asks before each, so the
  // message ring's taken() count stops exactly at a request's mark.
  if (sRing.empty() || sRing.oldest().ui32AfterMessages != psQueue->sRing.taken()) {
    return nullptr;
  }
  tWidget* psWidget = sRing.oldest().psWidget;
  sRing.drop();
  return psWidget;
}

}  // namespace grlib
