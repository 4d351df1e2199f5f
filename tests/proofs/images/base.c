/* The parts every test image shares; the case file supplies the hooks declared in tiny.h. */
#include "tiny.h"

extern uint8_t end;
extern uint8_t __ram_end__;
extern const uint32_t __data_load__;
extern uint32_t __data_start__, __data_end__, __bss_start__, __bss_end__;

void ResetISR(void);
void IntDefaultHandler(void);
int main(void);
void UART0_Handler(void);
void TouchScreenIntHandler(void);

uint32_t pui32Stack[128];

typedef void (*Handler)(void);

/* 155 words: initial sp, 15 processor slots, IRQ 0..138; UART0 at 21, ADC0 sequence 3 at 33. */
__attribute__((section(".isr_vector"), used)) const struct {
  uint32_t* sp;
  Handler slots[154];
} g_pfnVectors = {pui32Stack + 128,
                  {[0] = ResetISR,
                   [1] = IntDefaultHandler,
                   [2] = IntDefaultHandler,
                   [20] = UART0_Handler,
                   [32] = TouchScreenIntHandler}};

/* Copies .data, clears .bss and grants the FPU (CPACR coprocessors 10 and 11) before main, so the
 * images also run on the virtual board. */
void ResetISR(void) {
  const uint32_t* src = &__data_load__;
  for (volatile uint32_t* dst = &__data_start__; dst < &__data_end__;) *dst++ = *src++;
  for (volatile uint32_t* dst = &__bss_start__; dst < &__bss_end__;) *dst++ = 0;
  *(volatile uint32_t*)0xE000ED88 |= 0xFu << 20;
  __asm volatile("dsb\n isb" ::: "memory");
  main();
}

void IntDefaultHandler(void) {
  for (;;) {
  }
}

static uint8_t* heapTop;

void* malloc(size_t size) {
  if (heapTop == NULL) heapTop = &end;
  if ((size_t)(&__ram_end__ - heapTop) < size) return NULL;
  void* block = heapTop;
  heapTop += (size + 7u) & ~(size_t)7;
  return block;
}

tTouchReceiver g_pfnTSHandler;

__attribute__((noinline)) void TouchScreenCallbackSet(tTouchReceiver pfnCallback) {
  g_pfnTSHandler = pfnCallback;
}

void FPUStackingDisable(void) { *(volatile uint32_t*)0xE000EF34 &= ~0xC0000000u; }

static void flushOp(void* pvDisplayData) { *(volatile uint32_t*)pvDisplayData = 0; }

static void pixelOp(void* pvDisplayData, int32_t i32X, int32_t i32Y, uint32_t ui32Value) {
  volatile uint32_t row[24];
  row[i32X % 24] = ui32Value;
  *(volatile uint32_t*)pvDisplayData = row[i32Y % 24];
}

static uint32_t displayData;
const tDisplay g_sKentec320x240x16_SSD2119 = {sizeof(tDisplay), &displayData, pixelOp, flushOp};

/* Calls through a pointer to the record so that the compiler keeps the indirect calls. */
static const tDisplay* volatile display = &g_sKentec320x240x16_SSD2119;

void flush(void) { display->pfnFlush(display->pvDisplayData); }

void pixel(int32_t i32X, int32_t i32Y) { display->pfnPixelDraw(display->pvDisplayData, i32X, i32Y, 0xFFFF); }

static tPushButtonWidget button = {{NULL, ButtonMsgProc}, 0, caseClick};
tWidget g_sRoot = {&button.sBase, NULL};

int32_t ButtonMsgProc(tWidget* psWidget, uint32_t ui32Msg) {
  if (ui32Msg == 2) ((tPushButtonWidget*)psWidget)->pfnOnClick(psWidget);
  return 1;
}

static void deliver(uint32_t ui32Msg) {
  for (tWidget* w = g_sRoot.psNext; w != NULL; w = w->psNext) w->pfnMsgProc(w, ui32Msg);
}

static char* volatile commandBuffer;

int main(void) {
  commandBuffer = malloc(50);
  caseStart();
  FPUStackingDisable();
  TouchScreenCallbackSet(caseReceiver);
  for (;;) {
    deliver(2);
    flush();
    caseLoop();
  }
}

void UART0_Handler(void) { caseUart(); }

/* The receiver reaches the call only as a parameter, as in a debouncer written for host tests. */
__attribute__((noinline)) static void send(tTouchReceiver pfnHandler, int32_t i32X) {
  if (pfnHandler != NULL) pfnHandler(2, i32X, 20);
}

void TouchScreenIntHandler(void) { send(g_pfnTSHandler, 10); }
