#include "uart_stand_in.h"

#include <cstdlib>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grDispMain/grDispMain.h"
#include "myUart/commandLine.h"
#include "myUart/myUart.h"

UartStandIn uartStandIn;
char* commandBuffer = nullptr;

// Globals of main's module.
char* input_str = nullptr;
char* temp_str = nullptr;
volatile char doUARTOperation = 0;
std::uint32_t ui32SysClock = 40000000;

void putChar(char c) {
  uartStandIn.sent.push_back(c);
  if (!uartStandIn.inInterrupt) uartStandIn.mainLoopSent();
}

std::uint32_t maskConsoleInterrupt() { return static_cast<std::uint32_t>(uartStandIn.maskDepth++); }

void restoreConsoleInterrupt(std::uint32_t previous) {
  uartStandIn.maskDepth = static_cast<int>(previous);
  if (uartStandIn.maskDepth == 0 && !uartStandIn.inInterrupt) uartStandIn.receiveInterrupt();
}

void resumeReception() {
  if (uartStandIn.maskDepth == 0) ++uartStandIn.resumedUnmasked;
  uartStandIn.paused = false;
}

void UartStandIn::reset() {
  std::free(commandBuffer);
  commandBuffer = static_cast<char*>(std::malloc(kCommandBufferSize));
  input_str = commandBuffer;
  temp_str = commandBuffer;
  sent.clear();
  fifo.clear();
  paused = false;
  inInterrupt = false;
  maskDepth = 0;
  resumedUnmasked = 0;
  arrivalsPerMainLoopByte = 0;
  toArrive.clear();
  freq = 2.0f;
  amp = 1.0f;
  freqCh2 = 2.0f;
  ampCh2 = 1.0f;
  startLineReception();
}

void UartStandIn::receiveInterrupt() {
  if (inInterrupt || maskDepth != 0) return;
  inInterrupt = true;
  while (!paused && !fifo.empty()) {
    const std::uint8_t byte = fifo.front();
    fifo.pop_front();
    if (!receiveByte(byte)) paused = true;
  }
  inInterrupt = false;
}

void UartStandIn::receive(const std::string& bytes) {
  for (const char c : bytes) fifo.push_back(static_cast<std::uint8_t>(c));
  receiveInterrupt();
}

void UartStandIn::mainLoopSent() {
  for (std::size_t i = 0; i < arrivalsPerMainLoopByte && !toArrive.empty(); ++i) {
    fifo.push_back(static_cast<std::uint8_t>(toArrive.front()));
    toArrive.erase(0, 1);
  }
  receiveInterrupt();
}

void UartStandIn::runUntilIdle() {
  for (;;) {
    receiveInterrupt();
    if (doUARTOperation != 0) {
      processString(input_str);
      continue;
    }
    if (!toArrive.empty()) {
      receive(toArrive);
      toArrive.clear();
      continue;
    }
    if (fifo.empty() || paused) return;
  }
}
