// Line reception and command execution through the console logic, with the
// UART stand-in: exact bytes on the transmit line and the settings afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "InitializeFunctions/InitializeFunctions.h"
#include "myUart/commandLine.h"
#include "myUart/console_globals.h"
#include "myUart/console_port.h"
#include "uart_stand_in.h"

namespace {

const std::string kError = "Entered command is not correct";

struct Settings {
  float freq, amp, freqCh2, ampCh2;
};
constexpr Settings kDefaults{2.0f, 1.0f, 2.0f, 1.0f};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { uartStandIn.reset(); }
  void TearDown() override {
    // Whatever the input, nothing may be left stuck: no byte waits in the FIFO,
    // no complete line waits, and the mask was released.
    EXPECT_TRUE(uartStandIn.fifo.empty());
    EXPECT_EQ(doUARTOperation, 0);
    EXPECT_EQ(uartStandIn.maskDepth, 0);
  }
  static void type(const std::string& bytes) {
    uartStandIn.receive(bytes);
    uartStandIn.runUntilIdle();
  }
  static void expectSettings(const Settings& s) {
    EXPECT_EQ(freq, s.freq);
    EXPECT_EQ(amp, s.amp);
    EXPECT_EQ(freqCh2, s.freqCh2);
    EXPECT_EQ(ampCh2, s.ampCh2);
  }
};

// Shows control bytes readably in failure messages.
std::string visible(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '\r':
        out += "<CR>";
        break;
      case '\n':
        out += "<LF>";
        break;
      case '\b':
        out += "<BS>";
        break;
      case '\t':
        out += "<TAB>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

TEST_F(ConsoleTest, TypedCommandEchoesLineEndNormalisedTextAndFinalLineFeed) {
  type("1f 5\r");
  EXPECT_EQ(visible(uartStandIn.sent), visible("1f 5\r\n\r1F5\n"));
  expectSettings({5.0f, 1.0f, 2.0f, 1.0f});
}

struct Case {
  const char* name;
  std::string typed;
  std::string wire;  // everything the terminal receives
  Settings after;
};

const std::string k46Zeros(46, '0');
const std::string k57Zeros(57, '0');
const std::string k49Chars = "1F" + k46Zeros + "5";   // 49 characters: fits with its NUL
const std::string k50Chars = "1F" + k46Zeros + "05";  // one too many
const std::string k60Chars = "1F" + k57Zeros + "5";

const Case kCases[] = {
    {"LowerCaseWithSpaceLimitedToThree", "2a 7\r", "2a 7\r\n\r2A7\n", {2, 1, 2, 3}},
    {"UpperLimitItself", "2A3\r", "2A3\r\n\r2A3\n", {2, 1, 2, 3}},
    {"NearestFloatKept", "2A2.999\r", "2A2.999\r\n\r2A2.999\n", {2, 1, 2, 2.999f}},
    {"NegativeBecomesZero", "1F-2\r", "1F-2\r\n\r1F-2\n", {0, 1, 2, 1}},
    {"ExponentLimitedToTen", "1F1E1\r", "1F1E1\r\n\r1F1E1\n", {10, 1, 2, 1}},
    {"ConversionStopsAtUnit", "1F12HZ\r", "1F12HZ\r\n\r1F12HZ\n", {10, 1, 2, 1}},
    {"SpacesRemoved", "1 F 5\r", "1 F 5\r\n\r1F5\n", {5, 1, 2, 1}},
    {"TabIsNotRemoved", "1\tF5\r", "1\tF5\r\n\r1\tF5" + kError + "\n", {2, 1, 2, 1}},
    // After the letter a tab is the conversion's leading white space.
    {"TabBeforeValueIsSkipped", "1F\t5\r", "1F\t5\r\n\r1F\t5\n", {5, 1, 2, 1}},
    {"BadLetter", "1X5\r", "1X5\r\n\r1X5" + kError + "\n", {2, 1, 2, 1}},
    {"BadChannel", "3F5\r", "3F5\r\n\r3F5" + kError + "\n", {2, 1, 2, 1}},
    {"NoChannel", "F5\r", "F5\r\n\rF5" + kError + "\n", {2, 1, 2, 1}},
    {"OneCharacter", "1\r", "1\r\n\r1" + kError + "\n", {2, 1, 2, 1}},
    {"EmptyLine", "\r", "\r\n\r" + kError + "\n", {2, 1, 2, 1}},
    {"BackspaceCorrectsLetter", "1G\bF5\r", "1G\bF5\r\n\r1F5\n", {5, 1, 2, 1}},
    {"Infinity", "1FINF\r", "1FINF\r\n\r1FINF\n", {10, 1, 2, 1}},
    {"NegativeInfinity", "1F-INF\r", "1F-INF\r\n\r1F-INF\n", {0, 1, 2, 1}},
    {"NoNumberGivesZero", "1FXYZ\r", "1FXYZ\r\n\r1FXYZ\n", {0, 1, 2, 1}},
    {"NotANumberRejected", "1fnan\r", "1fnan\r\n\r1FNAN" + kError + "\n", {2, 1, 2, 1}},
    {"NotANumberWithPayloadRejected",
     "2A-NaN(7)\r",
     "2A-NaN(7)\r\n\r2A-NAN(7)" + kError + "\n",
     {2, 1, 2, 1}},
    {"FortyNineCharactersFit", k49Chars + "\r", k49Chars + "\r\n\r" + k49Chars + "\n", {5, 1, 2, 1}},
    {"FiftyCharactersRejected", k50Chars + "\r", k50Chars + "\r\n\r" + kError + "\n", {2, 1, 2, 1}},
    {"SixtyCharactersRejected", k60Chars + "\r", k60Chars + "\r\n\r" + kError + "\n", {2, 1, 2, 1}},
    {"BackspaceBackIntoRange",
     k49Chars + "xyz\b\b\b\r",
     k49Chars + "xyz\b\b\b\r\n\r" + k49Chars + "\n",
     {5, 1, 2, 1}},
    {"BackspaceAtStartChangesNothing", "\b\b1F5\r", "\b\b1F5\r\n\r1F5\n", {5, 1, 2, 1}},
    {"BackspaceEmptiesLine", "1F5\b\b\b\b\r", "1F5\b\b\b\b\r\n\r" + kError + "\n", {2, 1, 2, 1}},
    // The LF is echoed as received; here it arrives after the answer.
    {"CarriageReturnLineFeedIsOneLineEnd", "1F5\r\n", "1F5\r\n\r1F5\n\n", {5, 1, 2, 1}},
    {"LoneLineFeedEndsLine", "1F5\n", "1F5\n\n\r1F5\n", {5, 1, 2, 1}},
    {"TwoCarriageReturnsAreTwoLines", "1F5\r\r", "1F5\r\n\r1F5\n\r\n\r" + kError + "\n", {5, 1, 2, 1}},
    {"LineFeedThenCarriageReturnAreTwoLines",
     "1F5\n\r",
     "1F5\n\n\r1F5\n\r\n\r" + kError + "\n",
     {5, 1, 2, 1}},
    {"NulEndsTheCommandText",
     std::string("1F5\0"
                 "9\r",
                 6),
     std::string("1F5\0"
                 "9\r\n\r1F5\n",
                 12),
     {5, 1, 2, 1}},
    {"ThreeCommandsPastedBackToBack",
     "1F5\r2A1.5\r1A2\r",
     "1F5\r\n\r1F5\n2A1.5\r\n\r2A1.5\n1A2\r\n\r1A2\n",
     {5, 2, 2, 1.5f}},
    {"PastedWithCarriageReturnLineFeed",
     "1F5\r\n2A1.5\r\n1A2\r\n",
     "1F5\r\n\r1F5\n\n2A1.5\r\n\r2A1.5\n\n1A2\r\n\r1A2\n\n",
     {5, 2, 2, 1.5f}},
};

class ConsoleCaseTest : public ConsoleTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConsoleCaseTest, WireAndSettings) {
  const Case& c = GetParam();
  type(c.typed);
  EXPECT_EQ(visible(uartStandIn.sent), visible(c.wire));
  expectSettings(c.after);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kLost = std::string(kInputLostMessage) + "\n";

// The receive store over the stand-in's timing: `before` arrives while the
// main loop is busy for `busyFor` frame times; then the interrupt is held off
// for `heldFor` frame times while `rest` arrives (the 16-byte FIFO overruns
// after 16 of them); once all is done, `later` is typed.
struct StoreCase {
  const char* name;
  std::size_t busyFor;
  std::string before;
  std::size_t heldFor;
  std::string rest;
  std::string later;
  std::string echo;     // everything the interrupt sent
  std::string answers;  // everything the main loop sent
  Settings after;
};

const std::string kLongLine(1100, '7');

const StoreCase kStoreCases[] = {
    // 1200 bytes through the 1024-entry ring: its indices wrap.
    {"WrapsWhileMainLoopKeepsUp",
     0,
     repeat("1F5\r2a0.5\r", 120),
     0,
     "",
     "",
     repeat("1F5\r\n\r2a0.5\r\n\r", 120),
     repeat("1F5\n2A0.5\n", 120),
     {5, 1, 2, 0.5f}},
    // 1560 bytes while the main loop is busy: 170 lines fit (one entry stays
    // free for a marker), the 171st is cut and the other 89 find no room. Each
    // is answered once, in order; the line typed afterwards works.
    {"FullStoreDiscardsWholeLines",
     3000,
     repeat("2F0.1\r", 260),
     0,
     "",
     "1A2.5\r",
     repeat("2F0.1\r\n\r", 260) + "1A2.5\r\n\r",
     repeat("2F0.1\n", 170) + repeat(kLost, 90) + "1A2.5\n",
     {2, 2.5f, 0.1f, 1}},
    // A line longer than the store, while the main loop is busy: only its
    // first 49 characters are kept, so it is a line too long, not lost input.
    {"LineLongerThanTheStore",
     3000,
     kLongLine + "\r",
     0,
     "",
     "1F7\r",
     kLongLine + "\r\n\r1F7\r\n\r",
     kError + "\n1F7\n",
     {7, 1, 2, 1}},
    // The same line backspaced to 49 characters before its end: the
    // characters only counted are removed first, then the kept ones.
    {"LongLineBackspacedIntoRangeWhileBusy",
     3000,
     k49Chars + kLongLine + std::string(1100, '\b') + "\b\b\r",
     0,
     "",
     "",
     k49Chars + kLongLine + std::string(1102, '\b') + "\r\n\r",
     k49Chars.substr(0, 47) + "\n",
     {0, 1, 2, 1}},
    // Held off for 29 frame times: 16 bytes wait in the FIFO, 14 are lost
    // ("1F6\r1F7\r1F8\r2A"); the line that lost its start ("0.3") is discarded.
    {"OverrunDiscardsTheLineAfterTheGap",
     0,
     "1F5\r2F0.5\r",
     29,
     "1F1\r1F2\r1F3\r1F4\r" + std::string("1F6\r1F7\r1F8\r2A") + "0.3\r",
     "1A2.5\r",
     "1F5\r\n\r2F0.5\r\n\r1F1\r\n\r1F2\r\n\r1F3\r\n\r1F4\r\n\r0.3\r\n\r1A2.5\r\n\r",
     "1F5\n2F0.5\n1F1\n1F2\n1F3\n1F4\n" + kLost + "1A2.5\n",
     {4, 2.5f, 0.5f, 1}},
    // The gap ("1\r1A3\r2A0.1\r1F") holds line ends: joined, "2F0." and "9"
    // would set 0.9 Hz, which no line asked for. The whole line is discarded.
    {"OverrunAcrossLineEndsJoinsNothing",
     0,
     "1F5\r",
     29,
     "2F1\r2F2\r2F3\r2F0." + std::string("1\r1A3\r2A0.1\r1F") + "9\r",
     "1A2.5\r",
     "1F5\r\n\r2F1\r\n\r2F2\r\n\r2F3\r\n\r2F0.9\r\n\r1A2.5\r\n\r",
     "1F5\n2F1\n2F2\n2F3\n" + kLost + "1A2.5\n",
     {5, 2.5f, 3, 1}},
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreCaseTest : public ConsoleTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreCaseTest, EchoAnswersAndSettings) {
  const StoreCase& c = GetParam();
  uartStandIn.mainLoopBusyFor = c.busyFor;
  uartStandIn.receive(c.before);
  while (!uartStandIn.toArrive.empty()) uartStandIn.pass();
  uartStandIn.interruptHeldFor = c.heldFor;
  uartStandIn.receive(c.rest);
  uartStandIn.runUntilIdle();
  type(c.later);
  EXPECT_EQ(visible(uartStandIn.echoed), visible(c.echo));
  EXPECT_EQ(visible(uartStandIn.answered), visible(c.answers));
  EXPECT_EQ(uartStandIn.sent.size(), uartStandIn.echoed.size() + uartStandIn.answered.size());
  expectSettings(c.after);
}

INSTANTIATE_TEST_SUITE_P(ReceiveStore, StoreCaseTest, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) {
                           return std::string(info.param.name);
                         });

// Pairs pasted with the main loop idle. The output (2.5 times the input)
// backs up and the main loop waits for room while the store takes the input:
// 200 pairs (1,600 bytes) fit, 600 do not. Every line is answered once, in
// order, as typed or (only in the overload) as lost, and no setting takes a
// value no line asked for.
TEST_F(ConsoleTest, PastedPairsLoseOnlyWholeLinesAndOnlyInOverload) {
  for (const int pairs : {200, 600}) {
    uartStandIn.reset();
    type(repeat("1F5\r2a0.5\r", pairs));
    const std::string& out = uartStandIn.answered;
    std::size_t lines = 0;
    std::size_t lost = 0;
    for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
      end = out.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = out.substr(at, end + 1 - at);
      if (line == kLost) {
        ++lost;
      } else {
        EXPECT_EQ(line, lines % 2 == 0 ? "1F5\n" : "2A0.5\n") << pairs << " pairs, line " << lines;
      }
      ++lines;
    }
    EXPECT_EQ(lines, 2u * pairs);
    EXPECT_EQ(lost != 0, pairs == 600) << pairs << " pairs, " << lost << " lines lost";
    EXPECT_EQ(uartStandIn.echoed.size() + uartStandIn.answered.size(), uartStandIn.sent.size());
    EXPECT_EQ(freq, 5.0f);
    EXPECT_EQ(amp, 1.0f);
    EXPECT_EQ(freqCh2, 2.0f);
    EXPECT_TRUE(ampCh2 == 1.0f || ampCh2 == 0.5f);
  }
}

// Rejected lines answer 16 times their length: the main loop keeps its part
// of the transmit queue full, and the echo (4 bytes per 2 received) eats into
// its reserve until an echo finds no room. That line is lost with it; every
// line that is executed has its whole echo on the wire.
TEST_F(ConsoleTest, EchoThatFindsNoRoomLosesItsLine) {
  type(repeat("x\r", 700));
  std::size_t lines = 0;
  std::size_t lost = 0;
  const std::string& out = uartStandIn.answered;
  for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(at, end + 1 - at);
    if (line == kLost) {
      ++lost;
    } else {
      EXPECT_EQ(line, "X" + kError + "\n") << "line " << lines;
    }
    ++lines;
  }
  EXPECT_EQ(lines, 700u);
  EXPECT_GT(lost, 0u);
  std::size_t wholeEchoes = 0;
  for (std::size_t at = 0; (at = uartStandIn.echoed.find("x\r\n\r", at)) != std::string::npos; at += 4) {
    ++wholeEchoes;
  }
  EXPECT_GE(wholeEchoes, lines - lost);
}

// The main loop takes a line's characters as they come: the unfinished
// line is in the command buffer already, written from its start.
TEST_F(ConsoleTest, CommandBufferIsTheOneFromMain) {
  type("1F5\r2F6\r2F7");
  EXPECT_EQ(input_str, commandBuffer);
  EXPECT_EQ(std::string(commandBuffer, 3), "2F7");
  EXPECT_EQ(temp_str, commandBuffer + 3) << "write position after the characters taken";
  uartStandIn.receive("\r");
  uartStandIn.runUntilIdle();
  EXPECT_EQ(temp_str, commandBuffer) << "write position back at the start after a line";
  EXPECT_EQ(freqCh2, 7.0f);
}

TEST_F(ConsoleTest, PutStringSendsExactlyTheBytesWithoutLineEnd) {
  putString("");
  EXPECT_EQ(uartStandIn.answered, "");
  putString("AB");
  EXPECT_EQ(uartStandIn.answered, "\x41\x42");
  uartStandIn.runUntilIdle();
  EXPECT_EQ(uartStandIn.sent, "AB");
}

TEST_F(ConsoleTest, SanitizeRemovesOnlySpacesAndUpperCasesOnlyAsciiLetters) {
  char line[kCommandBufferSize] = " a b\tc{z}\x7f\xe9 1 ";
  EXPECT_EQ(sanitizeStringNew(line), line);
  EXPECT_STREQ(line,
               "AB\tC{Z}\x7f\xe9"
               "1");
  EXPECT_EQ(uartStandIn.answered, line);
}

struct LimitCase {
  const char* line;
  float* setting;
  float value;
};

TEST(ParseCommand, LimitsAndTargets) {
  const LimitCase cases[] = {
      {"1F10", &freq, 10.0f},      {"1F9.9999", &freq, 9.9999f},  {"1F10.0001", &freq, 10.0f},
      {"2F0", &freqCh2, 0.0f},     {"2F-0.0001", &freqCh2, 0.0f}, {"1A2.9999999", &amp, 2.9999999f},
      {"1A3.0000002", &amp, 3.0f}, {"2A1E-50", &ampCh2, 0.0f},    {"2A", &ampCh2, 0.0f},
      {"1F0X1P3", &freq, 8.0f},    {"1F1E400", &freq, 10.0f},     {"2F-1E400", &freqCh2, 0.0f},
  };
  for (const LimitCase& c : cases) {
    const Command command = parseCommand(c.line);
    EXPECT_EQ(command.setting, c.setting) << c.line;
    EXPECT_EQ(command.value, c.value) << c.line;
  }
  for (const char* bad : {"", "1", "2", "0F1", "1f1", "1a1", "12", "1FNAN", "2A-NAN", "\x31\x80"}) {
    EXPECT_EQ(parseCommand(bad).setting, nullptr) << visible(bad);
  }
}

}  // namespace
