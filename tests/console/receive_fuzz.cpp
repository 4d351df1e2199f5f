// Fuzz target for the console's whole receive path over the stand-in's frame
// timing: bytes arrive one per frame time while the main loop prints, is busy
// (drawing) or the interrupt is held off (the 16-byte FIFO overruns), all as
// the input chooses. The echo and answers are checked against a plain model
// of the console: exactly when nothing was lost; with losses, every answer is
// the model's for a received line, in order, or the lost-input message, and the
// settings are what the answered lines set. libFuzzer-compatible entry point;
// fuzz_driver.cpp runs it under CTest with generated inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InitializeFunctions/InitializeFunctions.h"
#include "myUart/commandLine.h"
#include "myUart/console_globals.h"
#include "uart_stand_in.h"

namespace {

constexpr std::uint8_t kBusyOp = 0xFF;  // next byte n: the main loop is busy for 16 n frame times
constexpr std::uint8_t kHoldOp = 0xFE;  // next byte n: the interrupt is held off for n frame times

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console fuzz: %s\n", what);
  std::abort();
}

struct Settings {
  float freq = 2.0f, amp = 1.0f, freqCh2 = 2.0f, ampCh2 = 1.0f;
  bool operator==(const Settings&) const = default;
};

Settings current() { return {freq, amp, freqCh2, ampCh2}; }

// Applies a normalised line to `s` as the firmware's globals would take it.
void apply(Settings& s, const std::string& normalised) {
  const Command command = parseCommand(normalised.c_str());
  if (command.setting == &freq) s.freq = command.value;
  if (command.setting == &amp) s.amp = command.value;
  if (command.setting == &freqCh2) s.freqCh2 = command.value;
  if (command.setting == &ampCh2) s.ampCh2 = command.value;
}

// The console as a user describes it (docs/console.md), on whole strings.
struct Model {
  std::string echo;
  std::vector<std::string> answers;  // each with its LF
  Settings settings;
  std::string line;
  std::size_t dropped = 0;
  bool afterCarriageReturn = false;

  void receive(char c) {
    echo += c;
    if (c == '\n' && afterCarriageReturn) {
      afterCarriageReturn = false;
      return;
    }
    afterCarriageReturn = c == '\r';
    if (c == '\r' || c == '\n') {
      echo += "\n\r";
      endLine();
    } else if (c == '\b') {
      if (dropped != 0) {
        --dropped;
      } else if (!line.empty()) {
        line.pop_back();
      }
    } else if (line.size() < kCommandBufferSize - 1) {
      line += c;
    } else {
      ++dropped;
    }
  }

  void endLine() {
    std::string text;
    if (dropped == 0) {
      for (const char c : line) {
        if (c == '\0') break;
        if (c != ' ') text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      }
    }
    std::string answer = text;
    if (parseCommand(text.c_str()).setting != nullptr) {
      apply(settings, text);
    } else {
      answer += "Entered command is not correct";
    }
    answers.push_back(answer + "\n");
    line.clear();
    dropped = 0;
  }
};

std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(out.substr(at, end + 1 - at));
  }
  if (at != out.size()) fail("answers end inside a line");
  return lines;
}

bool isSubsequence(const std::string& part, const std::string& whole) {
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

void checkInvariants() {
  if (input_str != commandBuffer) fail("input_str moved");
  if (temp_str < input_str || temp_str > input_str + (kCommandBufferSize - 1)) {
    fail("write position left the command buffer");
  }
  for (const float v : {freq, amp, freqCh2, ampCh2}) {
    if (std::isnan(v) || v < 0.0f || v > 10.0f) fail("setting out of range or NaN");
  }
}

void checkAgainstModel(const Model& model) {
  const std::string lost = std::string(kInputLostMessage) + "\n";
  const std::vector<std::string> answers = linesOf(uartStandIn.answered);
  bool anyLost = uartStandIn.bytesLostByFifo != 0;
  for (const std::string& a : answers) anyLost = anyLost || a == lost;
  if (!anyLost) {
    if (uartStandIn.echoed != model.echo) fail("echo differs from the model");
    if (answers != model.answers) fail("answers differ from the model");
    if (!(current() == model.settings)) fail("settings differ from the model");
    return;
  }
  // With losses: the answers are the model's, in order, some replaced by the
  // lost-input message; the settings are what the answered lines set.
  Settings expected;
  std::size_t next = 0;
  for (const std::string& a : answers) {
    if (a == lost) continue;
    while (next < model.answers.size() && model.answers[next] != a) ++next;
    if (next == model.answers.size()) fail("an answer no received line gives, or out of order");
    ++next;
    apply(expected, a.substr(0, a.size() - 1));
  }
  if (answers.size() > model.answers.size()) fail("more answers than lines");
  // Without an overrun every line end was seen, so each line is answered once.
  if (uartStandIn.bytesLostByFifo == 0 && answers.size() != model.answers.size()) {
    fail("a line left unanswered");
  }
  if (!(current() == expected)) fail("settings differ from what the answered lines set");
  if (uartStandIn.bytesLostByFifo == 0 && !isSubsequence(uartStandIn.echoed, model.echo)) {
    fail("echo has bytes no received byte gives");
  }
}

}  // namespace

// The input: ordinary bytes arrive on the receive line one per frame time;
// kBusyOp and kHoldOp take the byte after them as their length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uartStandIn.reset();
  Model model;
  for (std::size_t i = 0; i < size; ++i) {
    if ((data[i] == kBusyOp || data[i] == kHoldOp) && i + 1 < size) {
      if (data[i] == kBusyOp) uartStandIn.mainLoopBusyFor += 16u * data[i + 1];
      if (data[i] == kHoldOp) uartStandIn.interruptHeldFor += data[i + 1];
      ++i;
      continue;
    }
    const char c = static_cast<char>(data[i]);
    model.receive(c);
    uartStandIn.receive(std::string(1, c));
    uartStandIn.pass();
    checkInvariants();
  }
  uartStandIn.runUntilIdle();
  checkInvariants();
  if (uartStandIn.maskDepth != 0) fail("interrupt mask left taken");
  if (doUARTOperation != 0) fail("a complete line left waiting");
  checkAgainstModel(model);
  return 0;
}
