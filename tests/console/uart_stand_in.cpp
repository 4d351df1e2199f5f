/*
 * Simulates a serial port and main loop in frame-time steps on the host. Input moves from toArrive
 * through fifo to receiveByte, and output from transmit to sent. All of it shares uartStandIn, and
 * reset must come first because it allocates the command buffer.
 */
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

namespace {

constexpr std::size_t kTransmitRoom = UartStandIn::kFifoDepth + kTransmitQueueSize;
constexpr std::uint16_t kOverrunFlag = 0x100;

}  // namespace

// Stepping while it waits can run receiveByte in the middle of the caller's work. The last
// kEchoReserve places stay free for echoChar.
void putChar(char c) {
  while (uartStandIn.transmit.size() >= kTransmitRoom - kEchoReserve) uartStandIn.step();
  uartStandIn.transmit.push_back(c);
  uartStandIn.answered.push_back(c);
}

bool echoChar(char c) {
  if (uartStandIn.transmit.size() >= kTransmitRoom) return false;
  uartStandIn.transmit.push_back(c);
  uartStandIn.echoed.push_back(c);
  return true;
}

std::uint32_t maskConsoleInterrupt() { return static_cast<std::uint32_t>(uartStandIn.maskDepth++); }

// Takes the value its matching mask call returned: nested calls return 0, then 1, and only
// restoring 0 drains what piled up.
void restoreConsoleInterrupt(std::uint32_t previous) {
  uartStandIn.maskDepth = static_cast<int>(previous);
  if (uartStandIn.maskDepth == 0) uartStandIn.receiveInterrupt();
}

void UartStandIn::reset() {
  std::free(commandBuffer);
  commandBuffer = static_cast<char*>(std::malloc(kCommandBufferSize));
  input_str = commandBuffer;
  temp_str = commandBuffer;
  *this = UartStandIn{};
  freq = 2.0f;
  amp = 1.0f;
  freqCh2 = 2.0f;
  ampCh2 = 1.0f;
  startLineReception();
}

void UartStandIn::step() {
  if (!transmit.empty()) {
    sent.push_back(transmit.front());
    transmit.pop_front();
  }
  if (!toArrive.empty()) {
    const auto byte = static_cast<std::uint8_t>(toArrive.front());
    toArrive.erase(0, 1);
    if (fifo.size() >= kFifoDepth) {
      overrunPending = true;
      ++bytesLostByFifo;
    } else {
      // With 16 bytes waiting a 17th is lost, and the next byte stored after a drain carries 0x100
      // above its data.
      fifo.push_back(static_cast<std::uint16_t>(byte | (overrunPending ? kOverrunFlag : 0)));
      overrunPending = false;
    }
  }
  if (interruptHeldFor != 0) {
    --interruptHeldFor;
  } else {
    receiveInterrupt();
  }
}

void UartStandIn::receiveInterrupt() {
  // Without inInterrupt, a restore to depth 0 inside receiveByte would start a nested drain.
  if (inInterrupt || maskDepth != 0 || interruptHeldFor != 0) return;
  inInterrupt = true;
  while (!fifo.empty()) {
    const std::uint16_t entry = fifo.front();
    fifo.pop_front();
    receiveByte(static_cast<std::uint8_t>(entry & 0xFF), (entry & kOverrunFlag) != 0);
  }
  inInterrupt = false;
}

void UartStandIn::pass() {
  if (mainLoopBusyFor != 0) {
    --mainLoopBusyFor;
  } else if (doUARTOperation != 0) {
    processString(input_str);
  }
  step();
}

void UartStandIn::runUntilIdle() {
  // maskDepth is not tested here, so a lasting mask with bytes in fifo keeps this looping.
  while (doUARTOperation != 0 || mainLoopBusyFor != 0 || interruptHeldFor != 0 || !toArrive.empty() ||
         !fifo.empty() || !transmit.empty()) {
    pass();
  }
}
