/* Test images for the image proofs: a minimal vector table, reset path, heap and the pointer tables
 * (display record, push buttons, widget root, touch receiver) in the shapes the firmware uses. */
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct {
  int32_t i32Size;
  void* pvDisplayData;
  void (*pfnPixelDraw)(void* pvDisplayData, int32_t i32X, int32_t i32Y, uint32_t ui32Value);
  void (*pfnFlush)(void* pvDisplayData);
} tDisplay;

typedef struct tWidget {
  struct tWidget* psNext;
  int32_t (*pfnMsgProc)(struct tWidget* psWidget, uint32_t ui32Msg);
} tWidget;

typedef struct {
  tWidget sBase;
  uint32_t ui32Style;
  void (*pfnOnClick)(tWidget* psWidget);
} tPushButtonWidget;

typedef int32_t (*tTouchReceiver)(uint32_t ui32Message, int32_t i32X, int32_t i32Y);

extern tTouchReceiver g_pfnTSHandler;

void TouchScreenCallbackSet(tTouchReceiver pfnCallback);
void FPUStackingDisable(void);
void* malloc(size_t size);
char* strdup(const char* s);
int32_t ButtonMsgProc(tWidget* psWidget, uint32_t ui32Msg);
/* Through the display record's operations. */
void flush(void);
void pixel(int32_t i32X, int32_t i32Y);

/* Assembly (asm.S): a routine with a fixed frame, one that moves sp to a computed address, and one
 * that jumps through a register inside an IT block when `flag` is non-zero. */
void asmFrame(void);
void asmSwitchStack(uint32_t* newStack);
void asmDispatch(uint32_t flag, void (*pfnTarget)(void));

/* What each case image does differently (base.c calls them):
 *   caseStart    in main before FPUStackingDisable
 *   caseLoop     each main-loop pass, after the widget messages
 *   caseClick    the push button's pfnOnClick
 *   caseReceiver the touch receiver main registers
 *   caseUart     the UART0 interrupt's work */
void caseStart(void);
void caseLoop(void);
void caseClick(tWidget* psWidget);
int32_t caseReceiver(uint32_t ui32Message, int32_t i32X, int32_t i32Y);
void caseUart(void);
