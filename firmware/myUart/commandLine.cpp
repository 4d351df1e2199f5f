// Console line reception (interrupt side) and command execution (main loop).
#include "myUart/commandLine.h"

#include "InitializeFunctions/InitializeFunctions.h"
#include "myUart/console_globals.h"
#include "myUart/console_port.h"
#include "myUart/textToFloat.h"
#include "ring/ring.h"

namespace {

constexpr char kLineFeed = 0x0A;
constexpr char kCarriageReturn = 0x0D;
constexpr char kBackspace = 0x08;
// Characters a line can hold; the last byte of the command buffer is its NUL.
constexpr std::uint32_t kLineCapacity = kCommandBufferSize - 1;

// ---- The receive store: the interrupt writes, the main loop reads ----
// An entry is a received byte, the end of a line, or a marker for lines that
// lost characters:
//   15    14    13 ...... 8   7 ...... 0
//   [ 1 ][   lines discarded (15 bits)  ]   marker
//   [ 0 ][ 1 ][  000000   ][  CR or LF  ]   end of a line too long to hold
//   [ 0 ][ 0 ][  000000   ][    byte    ]   received byte (CR or LF: a line end)
// Characters of a line beyond the command buffer's kLineCapacity are counted
// by the interrupt, not stored, so a line of any length takes at most
// kLineCapacity character entries (and its backspaces within them).
constexpr std::uint16_t kLostMarker = 0x8000;
constexpr std::uint16_t kTooLongEnd = 0x4000;
constexpr std::uint32_t kMostLinesPerMarker = 0x7FFF;

struct ReceiveStore {
  ring::Ring<std::uint16_t, kReceiveStoreSize> entries;

  // Interrupt side (and the main loop with the interrupt masked).
  struct Receiving {
    // The previous byte ended a line with CR: an LF right after it belongs to it.
    bool afterCarriageReturn = false;
    // The line being received has lost characters; its bytes are not kept.
    bool lineLost = false;
    // Characters of the line being received after its backspaces, kept or
    // not (saturating); above kLineCapacity the line is too long.
    std::uint32_t lineLength = 0;
    // Discarded lines whose marker found no room yet.
    std::uint32_t lostLinesPending = 0;
  } receiving;

  // Main-loop side.
  struct Taking {
    // Lines of the last marker taken that are still to be answered.
    std::uint32_t lostLinesOwed = 0;
  } taking;
};

constinit ReceiveStore receiveStore{};

}  // namespace

// Everything the receive interrupt runs: general registers only, because the
// floating-point registers are not saved on exception entry.
#pragma GCC push_options
#pragma GCC target("general-regs-only")

namespace {

// The main loop takes every entry as it comes (processString).
bool store(std::uint16_t entry) {
  if (!receiveStore.entries.push(entry)) return false;
  doUARTOperation = 1;
  return true;
}

// Writes the marker of the pending discarded lines when there is room.
void storeLostLines() {
  ReceiveStore::Receiving& r = receiveStore.receiving;
  if (r.lostLinesPending == 0) return;
  const std::uint32_t lines =
      r.lostLinesPending < kMostLinesPerMarker ? r.lostLinesPending : kMostLinesPerMarker;
  if (store(static_cast<std::uint16_t>(kLostMarker | lines))) r.lostLinesPending -= lines;
}

// Keeps `entry` when nothing is pending and `room` entries are free; else the
// line being received is lost.
void keep(std::uint16_t entry, std::uint32_t room) {
  ReceiveStore::Receiving& r = receiveStore.receiving;
  if (r.lostLinesPending == 0 && receiveStore.entries.room() >= room) {
    store(entry);
  } else {
    r.lineLost = true;
  }
}

}  // namespace

void receiveByte(std::uint8_t byte, bool overrun) {
  ReceiveStore::Receiving& r = receiveStore.receiving;
  const char c = static_cast<char>(byte);
  if (overrun) {
    // Bytes before this one are gone, line ends perhaps among them.
    r.lineLost = true;
    r.afterCarriageReturn = false;
  }
  if (c == kLineFeed && r.afterCarriageReturn) {
    // The LF of CR LF: echoed like every byte, the line already ended at the
    // CR. An echo without room counts against the line now being received.
    r.afterCarriageReturn = false;
    if (!echoChar(c)) r.lineLost = true;
    return;
  }
  r.afterCarriageReturn = c == kCarriageReturn;
  const bool lineEnd = c == kLineFeed || c == kCarriageReturn;
  bool echoed = echoChar(c);
  if (lineEnd) {
    echoed = echoChar(kLineFeed) && echoed;
    echoed = echoChar(kCarriageReturn) && echoed;
  }
  if (!echoed) r.lineLost = true;

  storeLostLines();
  if (lineEnd) {
    if (!r.lineLost) keep(r.lineLength > kLineCapacity ? kTooLongEnd | byte : byte, 1);
    r.lineLength = 0;
    if (r.lineLost) {
      r.lineLost = false;
      ++r.lostLinesPending;
      storeLostLines();
    }
    return;
  }
  if (r.lineLost) return;
  if (c == kBackspace) {
    // On an empty line it does nothing; beyond the buffer it removes a
    // character that was only counted.
    if (r.lineLength == 0) return;
    if (r.lineLength-- > kLineCapacity) return;
  } else if (r.lineLength >= kLineCapacity) {
    if (r.lineLength != ~std::uint32_t{0}) ++r.lineLength;
    return;
  } else {
    ++r.lineLength;
  }
  // One entry stays free for a line end or a marker: a line that finds the
  // store full is answered at its end without waiting for the main loop.
  keep(byte, 2);
}

#pragma GCC pop_options

void startLineReception() {
  receiveStore.entries.clear();
  receiveStore.receiving = {};
  receiveStore.taking = {};
  temp_str = input_str;
  doUARTOperation = 0;
}

void putString(const char* s) {
  for (; *s != '\0'; ++s) putChar(*s);
}

namespace {

enum class Taken { kNothing, kLine, kLost };

// Main loop: moves received characters from the store into the line at
// `line` (temp_str is the write position there) up to the next line end, which
// completes the line (NUL terminated; emptied when it was too long), or
// reports a discarded line; kNothing once the store is empty, the line so far
// kept for the next call.
Taken takeLine(char* line) {
  ReceiveStore::Taking& t = receiveStore.taking;
  if (t.lostLinesOwed != 0) {
    --t.lostLinesOwed;
    return Taken::kLost;
  }
  std::uint16_t entry = 0;
  while (receiveStore.entries.pop(entry)) {
    const char c = static_cast<char>(entry & 0xFF);
    if ((entry & kLostMarker) != 0) {
      temp_str = line;
      t.lostLinesOwed = (entry & ~kLostMarker) - 1u;
      return Taken::kLost;
    }
    if (c == kLineFeed || c == kCarriageReturn) {
      *temp_str = '\0';
      if ((entry & kTooLongEnd) != 0) line[0] = '\0';
      temp_str = line;
      return Taken::kLine;
    }
    if (c == kBackspace) {
      if (temp_str != line) --temp_str;
    } else if (temp_str < line + kLineCapacity) {
      // The interrupt keeps no more than kLineCapacity characters a line; the
      // test keeps the buffer safe whatever the store holds.
      *temp_str++ = c;
    }
  }
  return Taken::kNothing;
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
  if (frequency) return {channel1 ? &freq : &freqCh2, limitToRange(value, kFrequencyMax)};
  return {channel1 ? &amp : &ampCh2, limitToRange(value, kAmplitudeMax)};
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
  // The entries just taken made room for a marker that found none.
  storeLostLines();
  if (receiveStore.entries.empty() && receiveStore.taking.lostLinesOwed == 0) doUARTOperation = 0;
}
