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

// Queue slots a pointer message may not take: room for the paint requests of
// the largest screen (10 buttons), so a build's paints are never dropped
// because taps filled the queue.
constexpr std::uint32_t WIDGET_QUEUE_PAINT_RESERVE = 10;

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
};

extern tWidget g_sRoot;

void WidgetAdd(tWidget* psParent, tWidget* psWidget);
void WidgetRemove(tWidget* psWidget);
// 1 when queued; 0 when the queue is full or its lock is held (the message is dropped).
// A paint request for a widget no longer reachable from g_sRoot paints nothing.
std::int32_t WidgetMessageQueueAdd(tWidget* psWidget, std::uint32_t ui32Message, std::uint32_t ui32Param1,
                                   std::uint32_t ui32Param2, bool bPostOrder, bool bStopOnSuccess);
void WidgetMessageQueueProcess();
// Main loop: drops the pointer messages waiting now, and those that arrive
// while the messages waiting now are delivered, when they come up (paint
// requests among them are kept). Screens call it when built, so that taps
// made before the screen and its buttons were painted do not act on it.
void WidgetPointerMessagesDiscard();
// The touch driver's receiver: queues (g_sRoot, msg, x, y, post-order, stop on claim)
// while fewer than 15 - WIDGET_QUEUE_PAINT_RESERVE messages wait, else drops it.
// Interrupt-safe, integer only.
std::int32_t WidgetPointerMessage(std::uint32_t ui32Message, std::int32_t i32X, std::int32_t i32Y);
