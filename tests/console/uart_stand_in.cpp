/*
 * Simulates a serial line for the console logic on one thread, where time moves only through
 * step(). Received bytes go from toArrive through fifo to receiveByte; output goes through
 * transmitQueue and transmitFifo to sent. The free functions and the queue's sink all work on the
 * global uartStandIn, so reset() must come first: until then the command buffer is null.
 */
#include "uart_stand_in.h"

#include <cstdlib>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grDispMain/grDispMain.h"
#include "myUart/commandLine.h"
#include "myUart/console_port.h"
#include "myUart/transmit_queue.h"

UartStandIn uartStandIn;
char* commandBuffer = nullptr;

// Globals of main's module.
char* input_str = nullptr;
char* temp_str = nullptr;
volatile char doUARTOperation = 0;
std::uint32_t ui32SysClock = 40000000;

namespace {

constexpr std::uint16_t kOverrunFlag = 0x100;

// The stand-in's transmit FIFO as the transmit queue's sink.
struct StandInFifo {
  bool hasRoom() const { return uartStandIn.transmitFifo.size() < UartStandIn::kFifoDepth; }
  void put(std::uint8_t byte) const { uartStandIn.transmitFifo.push_back(static_cast<char>(byte)); }
};

constinit TransmitQueue transmitQueue;
constinit StandInFifo fifoSink;

}  // namespace

void putChar(char c) {
  // Each waiting step can also run the interrupt, so receiveByte may be entered in the middle of a
  // processString call.
  while (!transmitQueue.send(fifoSink, static_cast<std::uint8_t>(c), TransmitQueue::Writer::kMainLoop)) {
    uartStandIn.step();
  }
  uartStandIn.answered.push_back(c);
}

bool echoChar(char c) {
  if (!transmitQueue.send(fifoSink, static_cast<std::uint8_t>(c), TransmitQueue::Writer::kEcho)) return false;
  uartStandIn.echoed.push_back(c);
  return true;
}

bool UartStandIn::transmitting() const { return !transmitFifo.empty() || transmitQueue.waiting(); }

std::uint32_t maskConsoleInterrupt() { return static_cast<std::uint32_t>(uartStandIn.maskDepth++); }

void restoreConsoleInterrupt(std::uint32_t previous) {
  uartStandIn.maskDepth = static_cast<int>(previous);
  // Nested masks return 0, then 1; restoring 1 stays masked, restoring 0 handles the backlog at
  // once.
  if (uartStandIn.maskDepth == 0) uartStandIn.receiveInterrupt();
}

void UartStandIn::reset() {
  std::free(commandBuffer);
  commandBuffer = static_cast<char*>(std::malloc(kCommandBufferSize));
  input_str = commandBuffer;
  temp_str = commandBuffer;
  *this = UartStandIn{};
  transmitQueue.clear();
  freq = 2.0f;
  amp = 1.0f;
  freqCh2 = 2.0f;
  ampCh2 = 1.0f;
  startLineReception();
}

void UartStandIn::step() {
  if (!transmitFifo.empty()) {
    sent.push_back(transmitFifo.front());
    transmitFifo.pop_front();
  }
  if (!toArrive.empty()) {
    // Through a signed char, 0x80 would widen to 0xFF80 and set the overrun bit.
    const auto byte = static_cast<std::uint8_t>(toArrive.front());
    toArrive.erase(0, 1);
    if (fifo.size() >= kFifoDepth) {
      overrunPending = true;
      ++bytesLostByFifo;
    } else {
      // After 16 stored bytes and two lost ones, a following 'A' is stored as 0x141.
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
  // inInterrupt stops a restoreConsoleInterrupt call made during the drain from re-entering it.
  if (inInterrupt || maskDepth != 0 || interruptHeldFor != 0) return;
  inInterrupt = true;
  transmitQueue.refill(fifoSink);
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
  // Ends only if processString clears doUARTOperation and no mask is left in place while bytes
  // wait.
  while (doUARTOperation != 0 || mainLoopBusyFor != 0 || interruptHeldFor != 0 || !toArrive.empty() ||
         !fifo.empty() || transmitting()) {
    pass();
  }
}
