/*
 * Holds the ring and its consumer side, which takes no lock because it alone moves the read index.
 */
#include "message_queue.h"

namespace grlib {

constinit MessageQueue g_sMessageQueue{};

bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage) {
  const std::uint8_t ui8Read = psQueue->ui8Read;
  if (ui8Read == __atomic_load_n(&psQueue->ui8Write, __ATOMIC_ACQUIRE)) {
    return false;
  }
  *psMessage = psQueue->psSlots[ui8Read];
  // Advanced only after the copy, so an adder cannot overwrite the slot mid-read.
  __atomic_store_n(&psQueue->ui8Read, QueueNext(ui8Read), __ATOMIC_RELEASE);
  return true;
}

std::uint32_t QueueCount(const MessageQueue* psQueue) {
  // Write 2 and read 14 give -12, masked to 4.
  return (__atomic_load_n(&psQueue->ui8Write, __ATOMIC_ACQUIRE) - psQueue->ui8Read) & (kQueueSlots - 1);
}

}  // namespace grlib
