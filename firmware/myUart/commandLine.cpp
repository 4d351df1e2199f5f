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
// Characters a line can hold; the last byte of a buffer is its NUL.
constexpr unsigned kLineCapacity = kCommandBufferSize - 1;
constexpr float kFrequencyLimit = 10.0f;  // Hz
constexpr float kAmplitudeLimit = 3.0f;   // V

// ---- Shared by the receive interrupt and the main loop ----
// The collecting buffer; temp_str points into it.
constinit char collectedLine[kCommandBufferSize]{};
// Characters typed beyond kLineCapacity on the current line (not stored).
constinit unsigned droppedCount = 0;
// The previous byte ended a line with CR: an LF right after it belongs to it.
constinit bool afterCarriageReturn = false;
// collectedLine holds a completed line waiting for the command buffer.
constinit volatile bool lineHeld = false;

}  // namespace

// Everything the receive interrupt runs: general registers only, because the
// floating-point registers are not saved on exception entry.
#pragma GCC push_options
#pragma GCC target("general-regs-only")

namespace {

void copyLine(char* to, const char* from) {
  for (unsigned i = 0; i < kCommandBufferSize; ++i) {
    to[i] = from[i];
    if (from[i] == '\0') return;
  }
}

// A line end arrived: terminates the line at the write position (the CR or LF
// itself is not stored) and hands it on, or holds it while another waits.
bool completeLine() {
  *temp_str = '\0';
  // An overlong line is discarded: it reaches processString empty and is answered
  // with the error message.
  if (droppedCount != 0) collectedLine[0] = '\0';
  temp_str = collectedLine;
  droppedCount = 0;
  if (doUARTOperation != 0) {
    lineHeld = true;
    return false;
  }
  copyLine(input_str, collectedLine);
  doUARTOperation = 1;
  return true;
}

}  // namespace

void startLineReception() {
  temp_str = collectedLine;
  droppedCount = 0;
  afterCarriageReturn = false;
  lineHeld = false;
  doUARTOperation = 0;
}

void putString(const char* s) {
  for (; *s != '\0'; ++s) putChar(*s);
}

bool receiveByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (c == kLineFeed && afterCarriageReturn) {
    afterCarriageReturn = false;
    return true;
  }
  afterCarriageReturn = c == kCarriageReturn;
  putChar(c);
  if (c == kLineFeed || c == kCarriageReturn) {
    putChar(kLineFeed);
    putChar(kCarriageReturn);
    return completeLine();
  }
  if (c == kBackspace) {
    if (droppedCount != 0) {
      --droppedCount;
    } else if (temp_str != collectedLine) {
      --temp_str;
    }
    return true;
  }
  if (temp_str < collectedLine + kLineCapacity) {
    *temp_str++ = c;
  } else if (droppedCount != ~0u) {
    ++droppedCount;
  }
  return true;
}

#pragma GCC pop_options

namespace {

float limited(float value, float upper) {
  if (value >= upper) return upper;
  if (value < 0.0f) return 0.0f;
  return value;
}

// Main loop: the command buffer is free again; a held line moves into it.
void releaseCommandBuffer() {
  const ConsoleInterruptMask masked;
  if (lineHeld) {
    copyLine(input_str, collectedLine);
    lineHeld = false;
    resumeReception();
  } else {
    doUARTOperation = 0;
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
  sanitizeStringNew(temp);
  const Command command = parseCommand(temp);
  if (command.setting != nullptr) {
    *command.setting = command.value;
  } else {
    putString("Entered command is not correct");
  }
  putChar(kLineFeed);
  releaseCommandBuffer();
}
