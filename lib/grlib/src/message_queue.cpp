#include "message_queue.h"

namespace grlib {

namespace {

__attribute__((target("general-regs-only"))) constexpr std::uint8_t Next(std::uint8_t ui8Index) {
  return static_cast<std::uint8_t>((ui8Index + 1) & (kQueueSlots - 1));
}

}  // namespace

__attribute__((target("general-regs-only"))) bool QueueAdd(MessageQueue* psQueue,
                                                           const QueuedMessage& sMessage) {
  if (__atomic_test_and_set(&psQueue->bLock, __ATOMIC_ACQUIRE)) {
    return false;
  }
  const std::uint8_t ui8Write = psQueue->ui8Write;
  const std::uint8_t ui8Read = __atomic_load_n(&psQueue->ui8Read, __ATOMIC_ACQUIRE);
  bool bQueued = false;
  if (sMessage.ui32Message == WIDGET_MSG_PTR_MOVE && ui8Write != ui8Read) {
    const std::uint8_t ui8Newest = static_cast<std::uint8_t>((ui8Write - 1) & (kQueueSlots - 1));
    QueuedMessage& sNewest = psQueue->psSlots[ui8Newest];
    if (ui8Newest != ui8Read && sNewest.ui32Message == WIDGET_MSG_PTR_MOVE &&
        sNewest.psWidget == sMessage.psWidget && sNewest.ui32Flags == sMessage.ui32Flags) {
      sNewest.ui32Param1 = sMessage.ui32Param1;
      sNewest.ui32Param2 = sMessage.ui32Param2;
      bQueued = true;
    }
  }
  if (!bQueued && Next(ui8Write) != ui8Read) {
    psQueue->psSlots[ui8Write] = sMessage;
    __atomic_store_n(&psQueue->ui8Write, Next(ui8Write), __ATOMIC_RELEASE);
    bQueued = true;
  }
  __atomic_clear(&psQueue->bLock, __ATOMIC_RELEASE);
  return bQueued;
}

bool QueueTake(MessageQueue* psQueue, QueuedMessage* psMessage) {
  const std::uint8_t ui8Read = psQueue->ui8Read;
  if (ui8Read == __atomic_load_n(&psQueue->ui8Write, __ATOMIC_ACQUIRE)) {
    return false;
  }
  *psMessage = psQueue->psSlots[ui8Read];
  __atomic_store_n(&psQueue->ui8Read, Next(ui8Read), __ATOMIC_RELEASE);
  return true;
}

std::uint32_t QueueCount(const MessageQueue* psQueue) {
  return (__atomic_load_n(&psQueue->ui8Write, __ATOMIC_ACQUIRE) - psQueue->ui8Read) & (kQueueSlots - 1);
}

}  // namespace grlib
