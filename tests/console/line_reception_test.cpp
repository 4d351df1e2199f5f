// Line reception and command execution through the console logic, with the
// UART stand-in: exact bytes on the transmit line and the settings afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "InitializeFunctions/InitializeFunctions.h"
#include "grDispMain/grDispMain.h"
#include "myUart/commandLine.h"
#include "myUart/myUart.h"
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
    // reception runs, and the mask was used correctly.
    EXPECT_TRUE(uartStandIn.fifo.empty());
    EXPECT_FALSE(uartStandIn.paused);
    EXPECT_EQ(uartStandIn.maskDepth, 0);
    EXPECT_EQ(uartStandIn.resumedUnmasked, 0);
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
    {"CarriageReturnLineFeedIsOneLineEnd", "1F5\r\n", "1F5\r\n\r1F5\n", {5, 1, 2, 1}},
    {"LoneLineFeedEndsLine", "1F5\n", "1F5\n\n\r1F5\n", {5, 1, 2, 1}},
    {"TwoCarriageReturnsAreTwoLines", "1F5\r\r", "1F5\r\n\r\r\n\r1F5\n" + kError + "\n", {5, 1, 2, 1}},
    {"LineFeedThenCarriageReturnAreTwoLines",
     "1F5\n\r",
     "1F5\n\n\r\r\n\r1F5\n" + kError + "\n",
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
     "1F5\r\n\r2A1.5\r\n\r1F5\n1A2\r\n\r2A1.5\n1A2\n",
     {5, 2, 2, 1.5f}},
    {"PastedWithCarriageReturnLineFeed",
     "1F5\r\n2A1.5\r\n1A2\r\n",
     "1F5\r\n\r2A1.5\r\n\r1F5\n1A2\r\n\r2A1.5\n1A2\n",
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

// The next line arrives while processString is still printing (the interrupt
// runs between its bytes): the waiting line is read intact and both lines act.
TEST_F(ConsoleTest, LineArrivingDuringProcessingDoesNotOverwriteWaitingLine) {
  uartStandIn.arrivalsPerMainLoopByte = 1;
  uartStandIn.toArrive = "2a 1.25\r1f7\r";
  type("1F3.5\r");
  expectSettings({7.0f, 1.0f, 2.0f, 1.25f});
  // Each context's bytes in its own order; the echo of the second line shows
  // among the first line's output, one byte per byte.
  // After the first line's output the rest arrives at once.
  EXPECT_EQ(visible(uartStandIn.sent), visible("1F3.5\r\n\r"
                                               "12"
                                               "Fa"
                                               "3 "
                                               ".1"
                                               "5."
                                               "\n2"
                                               "5\r\n\r1f7\r\n\r"
                                               "2A1.25\n"
                                               "1F7\n"));
}

TEST_F(ConsoleTest, CompletedLineStaysInCommandBufferUntilProcessed) {
  uartStandIn.receive("1F4\r2A0.5\r");
  ASSERT_NE(doUARTOperation, 0);
  EXPECT_STREQ(input_str, "1F4");
  EXPECT_TRUE(uartStandIn.paused);  // the second line is held
  uartStandIn.receive("1A2.5\r");   // stays in the FIFO meanwhile
  EXPECT_STREQ(input_str, "1F4");
  uartStandIn.runUntilIdle();
  expectSettings({4.0f, 2.5f, 2.0f, 0.5f});
}

TEST_F(ConsoleTest, CommandBufferIsTheOneFromMain) {
  type("1F5\r2F6\r");
  EXPECT_EQ(input_str, commandBuffer);
  EXPECT_TRUE(temp_str < commandBuffer || temp_str >= commandBuffer + kCommandBufferSize);
}

TEST_F(ConsoleTest, PutStringSendsExactlyTheBytesWithoutLineEnd) {
  putString("");
  EXPECT_EQ(uartStandIn.sent, "");
  putString("AB");
  EXPECT_EQ(uartStandIn.sent, "\x41\x42");
}

TEST_F(ConsoleTest, SanitizeRemovesOnlySpacesAndUpperCasesOnlyAsciiLetters) {
  char line[kCommandBufferSize] = " a b\tc{z}\x7f\xe9 1 ";
  EXPECT_EQ(sanitizeStringNew(line), line);
  EXPECT_STREQ(line,
               "AB\tC{Z}\x7f\xe9"
               "1");
  EXPECT_EQ(uartStandIn.sent, line);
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
