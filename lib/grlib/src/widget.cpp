// The widget tree, message delivery and pointer capture. Tree walks are
// iterative (no recursion on the shared 512-byte stack). Everything here runs
// in the main loop except WidgetPointerMessage and WidgetMessageQueueAdd,
// which the touch interrupt may call.
#include "grlib/widget.h"

#include "message_queue.h"

namespace {

std::int32_t RootMsgProc(tWidget*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

// The widget that claimed the last pointer down and still receives moves and the up.
constinit tWidget* g_psPointerCaptor = nullptr;

bool InChildList(const tWidget* psParent, const tWidget* psWidget) {
  for (const tWidget* psChild = psParent->psChild; psChild != nullptr; psChild = psChild->psNext) {
    if (psChild == psWidget) {
      return true;
    }
  }
  return false;
}

// True when every link from g_sRoot down to the widget is in place.
bool Reachable(const tWidget* psWidget) {
  for (const tWidget* psNode = psWidget; psNode != &g_sRoot; psNode = psNode->psParent) {
    if (psNode->psParent == nullptr || !InChildList(psNode->psParent, psNode)) {
      return false;
    }
  }
  return true;
}

tWidget* DeepestFirstChild(tWidget* psWidget) {
  while (psWidget->psChild != nullptr) {
    psWidget = psWidget->psChild;
  }
  return psWidget;
}

// The widget visited after psWidget in a walk of the subtree of psTop; null at the end.
tWidget* NextPostOrder(tWidget* psTop, tWidget* psWidget) {
  if (psWidget == psTop) {
    return nullptr;
  }
  return psWidget->psNext != nullptr ? DeepestFirstChild(psWidget->psNext) : psWidget->psParent;
}

tWidget* NextPreOrder(tWidget* psTop, tWidget* psWidget) {
  if (psWidget->psChild != nullptr) {
    return psWidget->psChild;
  }
  while (psWidget != nullptr && psWidget != psTop && psWidget->psNext == nullptr) {
    psWidget = psWidget->psParent;
  }
  return (psWidget == nullptr || psWidget == psTop) ? nullptr : psWidget->psNext;
}

// Sends the message to psTop and its subtree; returns the widget that claimed
// it when the walk stops on a claim, else null. The next widget is chosen
// before each call, so a procedure that unlinks itself does not end the walk.
tWidget* SendToSubtree(const grlib::QueuedMessage& sMessage) {
  tWidget* psTop = sMessage.psWidget;
  const std::uint32_t ui32Flags = sMessage.ui32Flags;
  tWidget* psWidget = (ui32Flags & grlib::kQueuePostOrder) != 0 ? DeepestFirstChild(psTop) : psTop;
  while (psWidget != nullptr) {
    tWidget* psNext = (ui32Flags & grlib::kQueuePostOrder) != 0 ? NextPostOrder(psTop, psWidget)
                                                                : NextPreOrder(psTop, psWidget);
    if (psWidget->pfnMsgProc != nullptr &&
        psWidget->pfnMsgProc(psWidget, sMessage.ui32Message, sMessage.ui32Param1, sMessage.ui32Param2) != 0 &&
        (ui32Flags & grlib::kQueueStopOnClaim) != 0) {
      return psWidget;
    }
    psWidget = psNext;
  }
  return nullptr;
}

void Deliver(const grlib::QueuedMessage& sMessage) {
  switch (sMessage.ui32Message) {
    case WIDGET_MSG_PTR_DOWN: {
      tWidget* psClaimer = SendToSubtree(sMessage);
      // A claimer that unlinked itself in its callback captures nothing.
      g_psPointerCaptor = (psClaimer != nullptr && Reachable(psClaimer)) ? psClaimer : nullptr;
      break;
    }
    case WIDGET_MSG_PTR_MOVE:
    case WIDGET_MSG_PTR_UP: {
      tWidget* psCaptor = g_psPointerCaptor;
      if (psCaptor == nullptr) {
        break;
      }
      if (sMessage.ui32Message == WIDGET_MSG_PTR_UP) {
        g_psPointerCaptor = nullptr;
      }
      psCaptor->pfnMsgProc(psCaptor, sMessage.ui32Message, sMessage.ui32Param1, sMessage.ui32Param2);
      break;
    }
    default:
      // A request queued for a widget that was removed since paints nothing.
      if (Reachable(sMessage.psWidget)) {
        SendToSubtree(sMessage);
      }
      break;
  }
}

}  // namespace

constinit tWidget g_sRoot{sizeof(tWidget), nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}, RootMsgProc};

void WidgetAdd(tWidget* psParent, tWidget* psWidget) {
  psWidget->psParent = psParent;
  if (psParent->psChild == nullptr) {
    psParent->psChild = psWidget;
    return;
  }
  tWidget* psLast = psParent->psChild;
  while (true) {
    if (psLast == psWidget) {
      return;
    }
    if (psLast->psNext == nullptr) {
      break;
    }
    psLast = psLast->psNext;
  }
  psLast->psNext = psWidget;
}

void WidgetRemove(tWidget* psWidget) {
  tWidget* psParent = psWidget->psParent;
  if (psParent == nullptr) {
    return;
  }
  if (psParent->psChild == psWidget) {
    psParent->psChild = psWidget->psNext;
  } else {
    tWidget* psPrevious = psParent->psChild;
    while (psPrevious != nullptr && psPrevious->psNext != psWidget) {
      psPrevious = psPrevious->psNext;
    }
    if (psPrevious == nullptr) {
      return;
    }
    psPrevious->psNext = psWidget->psNext;
  }
  psWidget->psNext = nullptr;
  if (g_psPointerCaptor != nullptr && !Reachable(g_psPointerCaptor)) {
    g_psPointerCaptor = nullptr;
  }
}

namespace {

__attribute__((target("general-regs-only"))) constexpr std::uint32_t QueueFlags(bool bPostOrder,
                                                                                bool bStopOnSuccess) {
  return (bPostOrder ? grlib::kQueuePostOrder : 0u) | (bStopOnSuccess ? grlib::kQueueStopOnClaim : 0u);
}

// The message being delivered. Static to keep the main loop's frame small;
// the drain does not re-enter itself (see WidgetMessageQueueProcess).
constinit grlib::QueuedMessage g_sDelivering{};
constinit bool g_bDraining = false;
// Pointer messages in the slots before g_ui8DiscardEnd are dropped. The
// discard covers two stretches: the messages waiting when it was asked for (the
// new screen's paint requests among them), then those that arrived while the
// first stretch was delivered (taps made while its buttons were painted).
constinit bool g_bDiscardingPointer = false;
constinit bool g_bDiscardSecondStretch = false;
constinit std::uint8_t g_ui8DiscardEnd = 0;

bool IsPointerMessage(std::uint32_t ui32Message) {
  return ui32Message == WIDGET_MSG_PTR_DOWN || ui32Message == WIDGET_MSG_PTR_MOVE ||
         ui32Message == WIDGET_MSG_PTR_UP;
}

}  // namespace

__attribute__((target("general-regs-only"))) std::int32_t WidgetMessageQueueAdd(
    tWidget* psWidget, std::uint32_t ui32Message, std::uint32_t ui32Param1, std::uint32_t ui32Param2,
    bool bPostOrder, bool bStopOnSuccess) {
  return grlib::QueueAdd(&grlib::g_sMessageQueue, grlib::kQueueSlots - 1,
                         QueueFlags(bPostOrder, bStopOnSuccess), psWidget, ui32Message, ui32Param1,
                         ui32Param2)
             ? 1
             : 0;
}

void WidgetMessageQueueProcess() {
  // A call from inside a delivery returns at once: the outer drain goes on
  // until the queue is empty, so nothing waits longer, and g_sDelivering is
  // not overwritten under the outer walk.
  if (g_bDraining) {
    return;
  }
  g_bDraining = true;
  for (;;) {
    // The drainer alone moves the read index, so it is stable here.
    if (g_bDiscardingPointer && grlib::g_sMessageQueue.ui8Read == g_ui8DiscardEnd) {
      if (g_bDiscardSecondStretch) {
        g_bDiscardingPointer = false;
      } else {
        g_bDiscardSecondStretch = true;
        g_ui8DiscardEnd = __atomic_load_n(&grlib::g_sMessageQueue.ui8Write, __ATOMIC_ACQUIRE);
        continue;
      }
    }
    if (!grlib::QueueTake(&grlib::g_sMessageQueue, &g_sDelivering)) {
      break;
    }
    if (!(g_bDiscardingPointer && IsPointerMessage(g_sDelivering.ui32Message))) {
      Deliver(g_sDelivering);
    }
  }
  g_bDraining = false;
}

void WidgetPointerMessagesDiscard() {
  g_ui8DiscardEnd = __atomic_load_n(&grlib::g_sMessageQueue.ui8Write, __ATOMIC_ACQUIRE);
  g_bDiscardingPointer = true;
  g_bDiscardSecondStretch = false;
}

__attribute__((target("general-regs-only"))) std::int32_t WidgetPointerMessage(std::uint32_t ui32Message,
                                                                               std::int32_t i32X,
                                                                               std::int32_t i32Y) {
  return grlib::QueueAdd(&grlib::g_sMessageQueue, grlib::kQueueSlots - 1 - grlib::kPaintReserve,
                         QueueFlags(true, true), &g_sRoot, ui32Message, static_cast<std::uint32_t>(i32X),
                         static_cast<std::uint32_t>(i32Y))
             ? 1
             : 0;
}
