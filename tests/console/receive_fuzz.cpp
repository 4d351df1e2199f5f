// Fuzz target for the console's whole receive path: received bytes, the
// interrupt's line collection, the main loop's processString, in an order the
// input chooses. libFuzzer-compatible entry point; fuzz_driver.cpp runs it
// under CTest with generated inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grDispMain/grDispMain.h"
#include "uart_stand_in.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console fuzz: %s\n", what);
  std::abort();
}

bool inRange(float value, float upper) { return !std::isnan(value) && value >= 0.0f && value <= upper; }

void checkInvariants(const char* collectStart) {
  if (temp_str < collectStart || temp_str > collectStart + (kCommandBufferSize - 1)) {
    fail("write position left the collecting buffer");
  }
  if (input_str != commandBuffer) fail("input_str moved");
  if (doUARTOperation != 0 && std::memchr(input_str, '\0', kCommandBufferSize) == nullptr) {
    fail("waiting line has no NUL inside the command buffer");
  }
  if (!inRange(freq, 10.0f) || !inRange(freqCh2, 10.0f)) fail("frequency out of range or NaN");
  if (!inRange(amp, 3.0f) || !inRange(ampCh2, 3.0f)) fail("amplitude out of range or NaN");
}

}  // namespace

// First byte: how many bytes arrive per main-loop byte sent (0-3). Then the
// input is fed in chunks; a chunk ends at every byte 0xFF, where the main loop
// runs until idle (the 0xFF itself is also received as a byte).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uartStandIn.reset();
  const char* const collectStart = temp_str;
  if (size == 0) return 0;
  uartStandIn.arrivalsPerMainLoopByte = data[0] % 4;
  for (std::size_t i = 1; i < size; ++i) {
    uartStandIn.receive(std::string(1, static_cast<char>(data[i])));
    checkInvariants(collectStart);
    if (data[i] == 0xFF) {
      uartStandIn.runUntilIdle();
      checkInvariants(collectStart);
    }
  }
  uartStandIn.runUntilIdle();
  checkInvariants(collectStart);
  if (!uartStandIn.fifo.empty() || uartStandIn.paused) fail("reception stuck with bytes waiting");
  if (uartStandIn.maskDepth != 0 || uartStandIn.resumedUnmasked != 0) fail("interrupt mask misused");
  return 0;
}
