// Console line reception (interrupt side) and command execution (main loop).
#include "myUart/commandLine.h"

#include "InitializeFunctions/InitializeFunctions.h"
#include "grDispMain/grDispMain.h"
#include "myUart/myUart.h"
#include "myUart/textToFloat.h"

namespace {

constexpr char kLineFeed = 0x0A;
constexpr char kCarriageReturn = 0x0D;
constexpr char kBackspace = 0x08;
// Characters a line can hold; the last byte of the command buffer is its NUL.
constexpr unsigned kLineCapacity = kCommandBufferSize - 1;
constexpr float kFrequencyLimit = 10.0f;  // Hz
constexpr float kAmplitudeLimit = 3.0f;   // V

// ---- The receive store: the interrupt writes, the main loop reads ----
// An entry is a received byte (a CR or LF in it ends a line), or a marker for
// lines that lost characters:
//   15      14 ............ 0
//   [ 1 ] [ lines discarded ]     marker
//   [ 0 ] [ 0000000 ][ byte ]     received byte
constexpr std::uint16_t kLostMarker = 0x8000;
constexpr std::uint32_t kMostLinesPerMarker = 0x7FFF;
constinit std::uint16_t receiveStore[kReceiveStoreSize]{};
constinit volatile std::uint32_t storeWrite = 0;  // free-running; the interrupt's
constinit volatile std::uint32_t storeRead = 0;   // free-running; the main loop's
// Line ends and markers stored (the interrupt's) and taken (the main loop's):
// a complete line waits while they differ.
constinit volatile std::uint32_t lineEndsStored = 0;
constinit std::uint32_t lineEndsTaken = 0;

// ---- Interrupt side (and the main loop with the interrupt masked) ----
// The previous byte ended a line with CR: an LF right after it belongs to it.
constinit bool afterCarriageReturn = false;
// The line being received has lost characters; its bytes are not kept.
constinit bool lineLost = false;
// Discarded lines whose marker found no room yet.
constinit std::uint32_t lostLinesPending = 0;

// ---- Main loop side ----
// Characters typed beyond kLineCapacity on the line being taken (not stored).
constinit unsigned droppedCount = 0;
// Lines of the last marker taken that are still to be answered.
constinit std::uint32_t lostLinesOwed = 0;

}  // namespace

// Everything the receive interrupt runs: general registers only, because the
// floating-point registers are not saved on exception entry.
#pragma GCC push_options
#pragma GCC target("general-regs-only")

namespace {

std::uint32_t storeFree() { return kReceiveStoreSize - (storeWrite - storeRead); }

void store(std::uint16_t entry) {
  receiveStore[storeWrite % kReceiveStoreSize] = entry;
  __atomic_signal_fence(__ATOMIC_RELEASE);
  storeWrite = storeWrite + 1;
}

void storeLineEnd(std::uint16_t entry) {
  store(entry);
  lineEndsStored = lineEndsStored + 1;
  doUARTOperation = 1;
}

// Writes the marker of the pending discarded lines when there is room.
void storeLostLines() {
  if (lostLinesPending == 0 || storeFree() == 0) return;
  const std::uint32_t lines = lostLinesPending < kMostLinesPerMarker ? lostLinesPending : kMostLinesPerMarker;
  storeLineEnd(static_cast<std::uint16_t>(kLostMarker | lines));
  lostLinesPending -= lines;
}

}  // namespace

void receiveByte(std::uint8_t byte, bool overrun) {
  const char c = static_cast<char>(byte);
  if (overrun) {
    // Bytes before this one are gone, line ends perhaps among them.
    lineLost = true;
    afterCarriageReturn = false;
  }
  if (c == kLineFeed && afterCarriageReturn) {
    afterCarriageReturn = false;
    return;
  }
  afterCarriageReturn = c == kCarriageReturn;
  const bool lineEnd = c == kLineFeed || c == kCarriageReturn;
  bool echoed = echoChar(c);
  if (lineEnd) {
    echoed = echoChar(kLineFeed) && echoed;
    echoed = echoChar(kCarriageReturn) && echoed;
  }
  if (!echoed) lineLost = true;

  storeLostLines();
  if (!lineLost) {
    // One entry stays free for a line end or marker, so a full store always
    // holds a complete line for the main loop to take.
    if (lostLinesPending == 0 && storeFree() >= (lineEnd ? 1u : 2u)) {
      if (lineEnd) {
        storeLineEnd(byte);
      } else {
        store(byte);
      }
      return;
    }
    lineLost = true;
  }
  if (lineEnd) {
    lineLost = false;
    ++lostLinesPending;
    storeLostLines();
  }
}

#pragma GCC pop_options

void startLineReception() {
  storeWrite = 0;
  storeRead = 0;
  lineEndsStored = 0;
  lineEndsTaken = 0;
  afterCarriageReturn = false;
  lineLost = false;
  lostLinesPending = 0;
  droppedCount = 0;
  lostLinesOwed = 0;
  temp_str = input_str;
  doUARTOperation = 0;
}

void putString(const char* s) {
  for (; *s != '\0'; ++s) putChar(*s);
}

namespace {

enum class Taken { kNothing, kLine, kLost };

// Main loop: moves the next complete line from the store into `line` (NUL
// terminated; emptied when it was too long) or reports a discarded one.
Taken takeLine(char* line) {
  if (lostLinesOwed != 0) {
    --lostLinesOwed;
    return Taken::kLost;
  }
  if (lineEndsTaken == lineEndsStored) return Taken::kNothing;
  // The entries up to that line end were written before it was counted.
  __atomic_signal_fence(__ATOMIC_ACQUIRE);
  for (;;) {
    // A line end or marker is stored ahead, so the walk ends inside the store.
    const std::uint32_t read = storeRead;
    const std::uint16_t entry = receiveStore[read % kReceiveStoreSize];
    __atomic_signal_fence(__ATOMIC_ACQUIRE);
    storeRead = read + 1;
    const char c = static_cast<char>(entry & 0xFF);
    const bool lost = (entry & kLostMarker) != 0;
    if (lost || c == kLineFeed || c == kCarriageReturn) {
      ++lineEndsTaken;
      *temp_str = '\0';
      if (droppedCount != 0) line[0] = '\0';
      temp_str = line;
      droppedCount = 0;
      if (!lost) return Taken::kLine;
      lostLinesOwed = (entry & ~kLostMarker) - 1u;
      return Taken::kLost;
    }
    if (c == kBackspace) {
      if (droppedCount != 0) {
        --droppedCount;
      } else if (temp_str != line) {
        --temp_str;
      }
    } else if (temp_str < line + kLineCapacity) {
      *temp_str++ = c;
    } else if (droppedCount != ~0u) {
      ++droppedCount;
    }
  }
}

float limited(float value, float upper) {
  if (value >= upper) return upper;
  if (value < 0.0f) return 0.0f;
  return value;
}

void executeLine(char* line) {
  sanitizeStringNew(line);
  const Command command = parseCommand(line);
  if (command.setting != nullptr) {
    *command.setting = command.value;
  } else {
    putString("Entered command is not correct");
  }
}

}  // namespace

Command parseCommand(const char* line) {
  if (line[0] != '1' && line[0] != '2') return {nullptr, 0.0f};
  if (line[1] != 'F' && line[1] != 'A') return {nullptr, 0.0f};
  const bool channel1 = line[0] == '1';
  const bool frequency = line[1] == 'F';
  const float value = textToFloat(line + 2);
  if (value != value) return {nullptr, 0.0f};  // NaN would pass both limits
  if (frequency) return {channel1 ? &freq : &freqCh2, limited(value, kFrequencyLimit)};
  return {channel1 ? &amp : &ampCh2, limited(value, kAmplitudeLimit)};
}

char* sanitizeStringNew(char* str) {
  // Removing characters never moves the write position past the read position,
  // so the line is compacted in place.
  char* out = str;
  for (const char* in = str; *in != '\0'; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
  for (char* p = str; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  putString(str);
  return str;
}

void processString(char* temp) {
  switch (takeLine(temp)) {
    case Taken::kLine:
      executeLine(temp);
      putChar(kLineFeed);
      break;
    case Taken::kLost:
      putString(kInputLostMessage);
      putChar(kLineFeed);
      break;
    case Taken::kNothing:
      break;
  }
  const ConsoleInterruptMask masked;
  // The line just taken made room for a marker that found none.
  storeLostLines();
  if (lineEndsTaken == lineEndsStored && lostLinesOwed == 0) doUARTOperation = 0;
}
