// The widget tree and its message queue. The queue is shared with the touch
// interrupt: WidgetPointerMessage may be called from it, everything else runs
// in the main loop.
#pragma once

#include <cstdint>

#include "grlib/grlib.h"

constexpr std::uint32_t WIDGET_MSG_PAINT = 1;
constexpr std::uint32_t WIDGET_MSG_PTR_DOWN = 2;
constexpr std::uint32_t WIDGET_MSG_PTR_MOVE = 3;
constexpr std::uint32_t WIDGET_MSG_PTR_UP = 4;

// Paint requests that may wait at once (they have a queue of their own and
// take no message slot).
constexpr std::uint32_t WIDGET_PAINT_QUEUE_CAPACITY = 15;

struct tWidget {
  std::int32_t i32Size;
  tWidget* psParent;
  tWidget* psNext;
  tWidget* psChild;
  const tDisplay* psDisplay;
  tRectangle sPosition;  // both corners inclusive
  // Non-zero result: the message is claimed.
  std::int32_t (*pfnMsgProc)(tWidget* psWidget, std::uint32_t ui32Msg, std::uint32_t ui32Param1,
                             std::uint32_t ui32Param2);
  // Library bookkeeping, left 0 by the record's initialiser: the count of
  // paints delivered (g_ui32PaintsDelivered) right after this widget's first
  // paint since it was last removed from the tree; 0 while it has not been
  // painted. A pointer down queued before that count was reached does not
  // reach the widget: the press began before the user could see it.
  std::uint32_t ui32VisibleSince = 0;
};

extern tWidget g_sRoot;

void WidgetAdd(tWidget* psParent, tWidget* psWidget);
void WidgetRemove(tWidget* psWidget);
// 1 when queued; 0 when the queue is full or its lock is held (the message is dropped).
// A paint request (WIDGET_MSG_PAINT; main loop only) goes to the paint queue
// and takes no message slot; it is delivered pre-order to the widget and its
// subtree after the messages queued before it, and paints nothing for a widget
// no longer reachable from g_sRoot; 0 when WIDGET_PAINT_QUEUE_CAPACITY wait.
std::int32_t WidgetMessageQueueAdd(tWidget* psWidget, std::uint32_t ui32Message, std::uint32_t ui32Param1,
                                   std::uint32_t ui32Param2, bool bPostOrder, bool bStopOnSuccess);
void WidgetMessageQueueProcess();
// The touch driver's receiver: queues (g_sRoot, msg, x, y, post-order, stop on claim)
// while fewer than 15 messages wait, else drops it. A down reaches only the
// widgets painted before it was queued. Interrupt-safe, integer only.
std::int32_t WidgetPointerMessage(std::uint32_t ui32Message, std::int32_t i32X, std::int32_t i32Y);
