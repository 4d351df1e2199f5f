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

// True when the widget was painted before the pointer down that saw
// ui32PaintsSeen paints delivered was queued. Wrap-safe while fewer than 2^31
// paints lie between the two (each screen build paints at most ten).
bool VisibleAt(const tWidget* psWidget, std::uint32_t ui32PaintsSeen) {
  return psWidget->ui32VisibleSince != 0 &&
         static_cast<std::int32_t>(ui32PaintsSeen - psWidget->ui32VisibleSince) >= 0;
}

// Sends the message to psTop and its subtree; returns the widget that claimed
// it when the walk stops on a claim, else null. The next widget is chosen
// before each call, so a procedure that unlinks itself does not end the walk.
// A pointer down skips the widgets not yet visible when it was queued; a
// paint stamps each widget it paints for the first time.
tWidget* SendToSubtree(const grlib::QueuedMessage& sMessage) {
  tWidget* psTop = sMessage.psWidget;
  const std::uint32_t ui32Flags = sMessage.ui32Flags;
  tWidget* psWidget = (ui32Flags & grlib::kQueuePostOrder) != 0 ? DeepestFirstChild(psTop) : psTop;
  while (psWidget != nullptr) {
    tWidget* psNext = (ui32Flags & grlib::kQueuePostOrder) != 0 ? NextPostOrder(psTop, psWidget)
                                                                : NextPreOrder(psTop, psWidget);
    const bool bOffer = psWidget->pfnMsgProc != nullptr && (sMessage.ui32Message != WIDGET_MSG_PTR_DOWN ||
                                                            VisibleAt(psWidget, sMessage.ui32PaintsSeen));
    if (bOffer) {
      const std::int32_t i32Claimed =
          psWidget->pfnMsgProc(psWidget, sMessage.ui32Message, sMessage.ui32Param1, sMessage.ui32Param2);
      if (sMessage.ui32Message == WIDGET_MSG_PAINT) {
        // Counted once the paint is out: a down queued during it saw the old count.
        std::uint32_t ui32Count = grlib::g_ui32PaintsDelivered + 1;
        ui32Count += ui32Count == 0 ? 1 : 0;
        __atomic_store_n(&grlib::g_ui32PaintsDelivered, ui32Count, __ATOMIC_RELAXED);
        if (psWidget->ui32VisibleSince == 0) psWidget->ui32VisibleSince = ui32Count;
      }
      if (i32Claimed != 0 && (ui32Flags & grlib::kQueueStopOnClaim) != 0) {
        return psWidget;
      }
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
      // A request queued for a widget that was removed since reaches nothing.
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
  // Off the screen: when added again, the widget and its subtree wait for a paint.
  for (tWidget* psHidden = psWidget; psHidden != nullptr; psHidden = NextPreOrder(psWidget, psHidden)) {
    psHidden->ui32VisibleSince = 0;
  }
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

}  // namespace

__attribute__((target("general-regs-only"))) std::int32_t WidgetMessageQueueAdd(
    tWidget* psWidget, std::uint32_t ui32Message, std::uint32_t ui32Param1, std::uint32_t ui32Param2,
    bool bPostOrder, bool bStopOnSuccess) {
  if (ui32Message == WIDGET_MSG_PAINT) {
    return grlib::PaintQueueAdd(&grlib::g_sPaintQueue, &grlib::g_sMessageQueue, psWidget) ? 1 : 0;
  }
  return grlib::QueueAdd(&grlib::g_sMessageQueue, QueueFlags(bPostOrder, bStopOnSuccess), psWidget,
                         ui32Message, ui32Param1, ui32Param2)
             ? 1
             : 0;
}

void WidgetMessageQueueProcess() {
  // A call from inside a delivery returns at once: the outer drain goes on
  // until both queues are empty, so nothing waits longer, and g_sDelivering is
  // not overwritten under the outer walk.
  if (g_bDraining) {
    return;
  }
  g_bDraining = true;
  for (;;) {
    if (tWidget* psPaint = grlib::PaintQueueTakeDue(&grlib::g_sPaintQueue, &grlib::g_sMessageQueue)) {
      g_sDelivering = grlib::QueuedMessage{0, psPaint, WIDGET_MSG_PAINT, 0, 0, 0};
    } else if (!grlib::QueueTake(&grlib::g_sMessageQueue, &g_sDelivering)) {
      break;
    }
    Deliver(g_sDelivering);
  }
  g_bDraining = false;
}

__attribute__((target("general-regs-only"))) std::int32_t WidgetPointerMessage(std::uint32_t ui32Message,
                                                                               std::int32_t i32X,
                                                                               std::int32_t i32Y) {
  return grlib::QueueAdd(&grlib::g_sMessageQueue, QueueFlags(true, true), &g_sRoot, ui32Message,
                         static_cast<std::uint32_t>(i32X), static_cast<std::uint32_t>(i32Y))
             ? 1
             : 0;
}
