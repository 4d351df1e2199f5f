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
std::int32_t WidgetMessageQueueAdd(tWidget* psWidget, std::uint32_t ui32Message, std::uint32_t ui32Param1,
                                   std::uint32_t ui32Param2, bool bPostOrder, bool bStopOnSuccess);
void WidgetMessageQueueProcess();
// The touch driver's receiver: queues (g_sRoot, msg, x, y, post-order, stop on claim).
// Interrupt-safe, integer only.
std::int32_t WidgetPointerMessage(std::uint32_t ui32Message, std::int32_t i32X, std::int32_t i32Y);
