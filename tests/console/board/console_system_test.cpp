// The serial console of the real firmware image on fgsim: register values
// after Init_UARTA, the bit time on the transmit line, and typed or pasted
// commands changing the channel settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/debug_session.h"
#include "debug/cortex_m4f_registers.h"
#include "hw/tm4c123gh6pm.h"
#include "sim_support/firmware_fixture.h"

namespace {

using fgsim::fromMicros;
using fgsim::fromMillis;
using fgsim::Picos;

constexpr std::uint32_t kUart0 = hw::UART0_BASE;
constexpr std::uint32_t kPortA = hw::GPIO_PORTA_BASE;
constexpr std::uint32_t kNvicEn0 = hw::NVIC_EN0;
constexpr std::uint32_t kNvicPri1 = hw::NVIC_PRI1;
constexpr std::uint32_t kUartRis = kUart0 + hw::uart::RIS;
constexpr std::uint32_t kOverrun = 1u << 10;

const std::string kError = "Entered command is not correct";

class ConsoleOnBoard : public fgsim::FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    machine().recordMmio(true);
    // Past the splash and the home screen's first paint: the main loop idles.
    runMs(2600);
    awaitIdleLoop();
    board().takeSerialOutput();
  }

  // Until two passes of the main loop's message delivery follow within 1 ms.
  void awaitIdleLoop() {
    Picos previous = 0;
    for (int pass = 0; pass < 1000; ++pass) {
      ASSERT_TRUE(machine().runUntilFunction("WidgetMessageQueueProcess", fromMillis(5000)));
      if (previous != 0 && machine().now() - previous < fromMillis(1)) return;
      previous = machine().now();
      ASSERT_TRUE(machine().runFor(fromMicros(1)));
    }
    FAIL() << "main loop never idle";
  }

  // Sends `bytes` back to back at the line rate and runs until the answers are out.
  std::string typeLine(const std::string& bytes) {
    const Picos end = board().sendSerial(bytes);
    EXPECT_TRUE(machine().runUntil(end + fromMillis(30))) << machine().faultReport();
    return board().takeSerialOutput();
  }
};

TEST_F(ConsoleOnBoard, RegistersAfterInit) {
  EXPECT_EQ(reg(kUart0 + hw::uart::CTL), 0x301u) << "UARTCTL";
  EXPECT_EQ(reg(kUart0 + hw::uart::LCRH), 0x70u) << "UARTLCRH: 8 bits, FIFOs on";
  EXPECT_EQ(reg(kUart0 + hw::uart::IBRD), 8u) << "UARTIBRD";
  EXPECT_EQ(reg(kUart0 + hw::uart::FBRD), 44u) << "UARTFBRD";
  EXPECT_EQ(reg(kUart0 + hw::uart::CC), 0x5u) << "UARTCC";
  EXPECT_EQ(reg(kUart0 + hw::uart::IM), 0x50u) << "UARTIM: receive and receive timeout";
  EXPECT_EQ(reg(kUart0 + hw::uart::IFLS), 0x12u) << "UARTIFLS left at reset";
  // The other port A users (PA2, PA4, PA5) are plain GPIO: nothing else in these two.
  EXPECT_EQ(reg(kPortA + hw::gpio::AFSEL), 0x3u) << "GPIOAFSEL PA0, PA1";
  EXPECT_EQ(reg(kPortA + hw::gpio::PCTL), 0x11u) << "GPIOPCTL PA0 U0Rx, PA1 U0Tx";
  EXPECT_EQ(reg(kPortA + hw::gpio::AMSEL), 0x0u) << "GPIOAMSEL";
  EXPECT_EQ(reg(kPortA + hw::gpio::DEN) & 0x3u, 0x3u) << "GPIODEN PA0, PA1";
  EXPECT_EQ((reg(kNvicPri1) >> 8) & 0xFFu, 0x80u) << "UART0 priority byte";
  EXPECT_NE(reg(kNvicEn0) & (1u << 5), 0u) << "UART0 enabled";
}

// The register writes of Init_UARTA, in order: the divisors before the LCRH
// write that latches them, the interrupt enabled before the stale one is cleared.
TEST_F(ConsoleOnBoard, InitWritesInOrder) {
  struct Write {
    std::uint32_t address;
    std::uint32_t value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  for (const fgsim::MmioAccess& a : machine().mmioRecord()) {
    const bool uart = a.address >= kUart0 && a.address < kUart0 + 0x1000;
    const bool console = uart || a.address == kNvicPri1 || a.address == kNvicEn0 ||
                         (a.address >= kPortA + hw::gpio::DIR && a.address < kPortA + 0x1000);
    if (a.write && console && a.address != kUart0) writes.push_back({a.address, a.value});
    if (writes.size() == 15) break;
  }
  // PRI1 is changed twice: bits 15:13 cleared, then bit 15 set (other IRQs' bytes untouched).
  const std::vector<Write> expected = {
      {kUart0 + hw::uart::CC, 0x5},
      {kUart0 + hw::uart::IBRD, 8},
      {kUart0 + hw::uart::FBRD, 44},
      {kUart0 + hw::uart::LCRH, 0x70},
      {kUart0 + hw::uart::CTL, 0x301},
      {kUart0 + hw::uart::CTL, 0x301},
      {kPortA + hw::gpio::DEN, 0x3},
      {kPortA + hw::gpio::AFSEL, 0x3},
      {kPortA + hw::gpio::PCTL, 0x11},
      {kPortA + hw::gpio::AMSEL, 0x0},
      {kUart0 + hw::uart::IM, 0x50},
      {kNvicPri1, 0x0000},
      {kNvicPri1, 0x8000},
      {kNvicEn0, 1u << 5},
      {kUart0 + hw::uart::ICR, 0x50},
  };
  ASSERT_EQ(writes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(writes[i].address, expected[i].address) << "write " << i;
    const std::uint32_t compared = expected[i].address == kNvicPri1 ? 0xE000u : ~0u;
    EXPECT_EQ(writes[i].value & compared, expected[i].value) << "write " << i;
  }
}

TEST_F(ConsoleOnBoard, TypedCommandChangesFrequency) {
  EXPECT_EQ(peek<float>("freq"), 2.0f);
  EXPECT_EQ(typeLine("1f 5\r"), "1f 5\r\n\r1F5\n");
  EXPECT_EQ(peek<float>("freq"), 5.0f);
  // The LF of CR LF is echoed; it arrives with the CR, before the answer.
  EXPECT_EQ(typeLine("2a 2.999\r\n"), "2a 2.999\r\n\r\n2A2.999\n");
  EXPECT_EQ(peek<float>("ampCh2"), 2.999f);
  EXPECT_EQ(typeLine("1FNAN\r"), "1FNAN\r\n\r1FNAN" + kError + "\n");
  EXPECT_EQ(peek<float>("freq"), 5.0f);
}

// What the receive FIFO costs the echo. A lone character waits in the FIFO
// for the receive time-out (32 bit times, 278 us, after its stop bit) before
// the handler runs; the 8th of a burst reaches the FIFO's trigger level and is
// taken at once. The delay is from the received byte's last stop bit to the
// echo's start bit.
TEST_F(ConsoleOnBoard, EchoDelayOfReceiveTimeoutAndTriggerLevel) {
  constexpr double kBitMicros = 8.6875;
  const auto echoDelayMicros = [&](const std::string& bytes) {
    const std::size_t before = board().serialTransmitted().size();
    const Picos received = board().sendSerial(bytes);
    EXPECT_TRUE(machine().runUntil(received + fromMillis(2))) << machine().faultReport();
    const std::vector<fgsim::SerialByte>& sent = board().serialTransmitted();
    EXPECT_EQ(sent.size(), before + bytes.size());
    board().takeSerialOutput();
    if (sent.size() <= before) return -1.0;
    return static_cast<double>(sent[before].start - received) / 1e6;
  };
  const double lone = echoDelayMicros("x");
  EXPECT_GE(lone, 32 * kBitMicros);
  EXPECT_LT(lone, 32 * kBitMicros + 20);
  const double eighth = echoDelayMicros("12345678");
  EXPECT_GE(eighth, 0.0);
  EXPECT_LT(eighth, 20.0);
  RecordProperty("loneEchoDelayMicros", std::to_string(lone));
  RecordProperty("eighthEchoDelayMicros", std::to_string(eighth));
}

// Every byte on the transmit line lasts 10 bits. Ten rejected lines keep the
// transmitter busy for over 300 bytes; the time from the 10th to the 310th
// completed byte, polled every 250 ns, gives the bit time.
TEST_F(ConsoleOnBoard, BitTimeOnTransmitLine) {
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "X\r";
  board().sendSerial(lines);
  constexpr std::size_t kFirst = 10;
  constexpr std::size_t kLast = 310;
  std::vector<Picos> done;
  std::uint64_t count = board().serialTxBytes();
  const Picos deadline = machine().now() + fromMillis(60);
  for (Picos t = machine().now(); done.size() <= kLast && t < deadline;) {
    t += 250'000;
    ASSERT_TRUE(machine().runUntil(t)) << machine().faultReport();
    if (board().serialTxBytes() != count) {
      count = board().serialTxBytes();
      done.push_back(t);
    }
  }
  ASSERT_GT(done.size(), kLast);
  const double bitMicros = static_cast<double>(done[kLast] - done[kFirst]) / ((kLast - kFirst) * 10) / 1e6;
  EXPECT_NEAR(bitMicros, 8.6875, 0.0005);
  RecordProperty("bitMicros", std::to_string(bitMicros));
}

// Whether `out` interleaves `first` and `second`, each in its own order.
bool interleaves(const std::string& out, const std::string& first, const std::string& second) {
  if (out.size() != first.size() + second.size()) return false;
  // can[j]: out[0, i + j) interleaves first[0, i) and second[0, j), row i at a time.
  std::vector<char> can(second.size() + 1, 0);
  for (std::size_t i = 0; i <= first.size(); ++i) {
    for (std::size_t j = 0; j <= second.size(); ++j) {
      if (i == 0 && j == 0) {
        can[j] = 1;
        continue;
      }
      const bool fromFirst = i > 0 && can[j] && first[i - 1] == out[i + j - 1];
      const bool fromSecond = j > 0 && can[j - 1] && second[j - 1] == out[i + j - 1];
      can[j] = fromFirst || fromSecond;
    }
  }
  return can[second.size()] != 0;
}

// Forty lines pasted back to back at the full line rate: every one takes
// effect in order, the receiver never overruns, and the transmit line carries
// the interrupt's echo and the main loop's answers each complete and in order,
// only interleaved.
TEST_F(ConsoleOnBoard, PastedScriptAllTakesEffect) {
  struct Line {
    std::string typed;
    std::string answer;
  };
  std::vector<Line> lines;
  for (int i = 0; i < 10; ++i) {
    const std::string d = std::to_string(i);
    lines.push_back({"1f " + d + ".5", "1F" + d + ".5\n"});
    lines.push_back({"2A0.1" + d, "2A0.1" + d + "\n"});
    lines.push_back({"1X" + d, "1X" + d + kError + "\n"});
    lines.push_back({"2f1e" + d, "2F1E" + d + "\n"});
  }
  std::string paste;
  std::string echo;
  std::string answers;
  for (const Line& line : lines) {
    paste += line.typed + "\r";
    echo += line.typed + "\r\n\r";
    answers += line.answer;
  }
  const Picos end = board().sendSerial(paste);
  ASSERT_TRUE(machine().runUntil(end + fromMillis(200))) << machine().faultReport();
  const std::string out = board().takeSerialOutput();
  EXPECT_EQ(peek<float>("freq"), 9.5f);
  EXPECT_EQ(peek<float>("ampCh2"), 0.19f);
  EXPECT_EQ(peek<float>("freqCh2"), 10.0f);  // 1e9, limited
  EXPECT_EQ(reg(kUartRis) & kOverrun, 0u) << "receive overrun";
  EXPECT_TRUE(interleaves(out, echo, answers)) << out;
}

TEST(Interleaving, CheckerRejectsLostReorderedOrExtraBytes) {
  EXPECT_TRUE(interleaves("a1b2", "ab", "12"));
  EXPECT_TRUE(interleaves("12ab", "ab", "12"));
  EXPECT_FALSE(interleaves("a1b", "ab", "12"));
  EXPECT_FALSE(interleaves("b1a2", "ab", "12"));
  EXPECT_FALSE(interleaves("a1b22", "ab", "12"));
}

TEST_F(ConsoleOnBoard, StackStaysInsideItsArray) {
  typeLine("1f 5\r2A1.5\r1A2.25\r2f 7.5e0\r1f8\r2a0.125\r1F" + std::string(60, '7') + "\r");
  const std::uint32_t peak = machine().stats().stackPeak;
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, 512u);
  RecordProperty("stackPeakBytes", static_cast<int>(peak));
}

}  // namespace

// ---- Pastes while the main loop is busy ----

// Commands of 5 to 8 characters, some with spaces and lower case, cycling
// through the four settings with values that differ from line to line.
struct Paste {
  std::string bytes;    // what is sent
  std::string echo;     // what the interrupt sends back
  std::string answers;  // what the main loop sends
  float freq = 2.0f, amp = 1.0f, freqCh2 = 2.0f, ampCh2 = 1.0f;
};

Paste pasteOf(int commands) {
  Paste p;
  for (int i = 0; i < commands; ++i) {
    const std::string d = std::to_string(i % 10);
    std::string typed;
    std::string normalised;
    switch (i % 4) {
      case 0:
        typed = "1F" + std::to_string(i % 7) + "." + d;  // 5 characters
        normalised = typed;
        p.freq = static_cast<float>(std::stod(normalised.substr(2)));
        break;
      case 1:
        typed = "2 a 0." + d;  // 7
        normalised = "2A0." + d;
        p.ampCh2 = static_cast<float>(std::stod(normalised.substr(2)));
        break;
      case 2:
        typed = "1a " + std::to_string(i % 3) + ".2" + d;  // 7
        normalised = "1A" + typed.substr(3);
        p.amp = static_cast<float>(std::stod(normalised.substr(2)));
        break;
      default:
        typed = "2f 1.0" + d + std::to_string(i % 9);  // 8
        normalised = "2F" + typed.substr(3);
        p.freqCh2 = static_cast<float>(std::stod(normalised.substr(2)));
        break;
    }
    p.bytes += typed + "\r";
    p.echo += typed + "\r\n\r";
    p.answers += normalised + "\n";
  }
  return p;
}

enum class Moment { kIdle, kSplash, kScreenChange, kPlotRedraw };

struct PasteCase {
  const char* name;
  Moment moment;
  int commands;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

// The board brought to a busy or idle moment, its serial output collected.
class AtMoment : public fgsim::FirmwareTest {
 protected:
  // Serial output so far, collected as the run goes.
  std::string out_;

  void runCollecting(double ms) {
    for (double done = 0; done < ms; done += 10) {
      runMs(10);
      out_ += uart();
    }
  }
  void tap(int x, int y) {
    board().fingerDown(x, y);
    runCollecting(60);
    board().fingerUp();
    runCollecting(500);
  }
  // Brings the board to the moment; the paste starts right after.
  void reach(Moment moment) {
    if (moment == Moment::kSplash) {
      runMs(300);  // the splash shows for 2 s from about 0.3 s
      return;
    }
    runUntilFunction("homeScreen", 5000);
    runCollecting(1000);  // home built and painted: the main loop idles
    if (moment == Moment::kIdle) return;
    if (moment == Moment::kScreenChange) {
      board().fingerDown(275, 217);  // home NEXT: the channel-1 screen builds
      runUntilFunction("freqAmpSelScreenCh1", 1000);
      board().fingerUp();
      return;
    }
    for (int i = 0; i < 3; ++i) tap(275, 217);  // NEXT to the channel-1 waveform
    ASSERT_EQ(peek<char>("screenChar"), 'd');
    runUntilFunction("print_waveform_ch1", 3000);
  }
};

class PasteOnBoard : public AtMoment, public testing::WithParamInterface<PasteCase> {};

// Every command takes effect in order and every byte of the echo and of the
// answers is on the wire, only interleaved, whatever the main loop was doing.
TEST_P(PasteOnBoard, EveryCommandTakesEffectAndAllOutputArrives) {
  const PasteCase& c = GetParam();
  reach(c.moment);
  out_.clear();
  if (HasFatalFailure()) return;
  const Paste paste = pasteOf(c.commands);
  board().sendSerial(paste.bytes);
  runCollecting(c.moment == Moment::kSplash ? 3500 : 1500);
  EXPECT_TRUE(interleaves(out_, paste.echo, paste.answers))
      << out_.size() << " bytes out, " << paste.echo.size() + paste.answers.size() << " expected";
  EXPECT_EQ(peek<float>("freq"), paste.freq);
  EXPECT_EQ(peek<float>("amp"), paste.amp);
  EXPECT_EQ(peek<float>("freqCh2"), paste.freqCh2);
  EXPECT_EQ(peek<float>("ampCh2"), paste.ampCh2);
  EXPECT_EQ(reg(kUartRis) & kOverrun, 0u) << "receive overrun";
  const std::uint32_t peak = machine().stats().stackPeak;
  EXPECT_LE(peak, 512u);
  RecordProperty("stackPeakBytes", static_cast<int>(peak));
}

const PasteCase kPasteCases[] = {
    {"TenIdle", Moment::kIdle, 10},
    {"HundredIdle", Moment::kIdle, 100},
    {"TenDuringSplash", Moment::kSplash, 10},
    {"HundredDuringSplash", Moment::kSplash, 100},
    {"TenDuringScreenChange", Moment::kScreenChange, 10},
    {"HundredDuringScreenChange", Moment::kScreenChange, 100},
    {"TenDuringPlotRedraw", Moment::kPlotRedraw, 10},
    {"HundredDuringPlotRedraw", Moment::kPlotRedraw, 100},
};

INSTANTIATE_TEST_SUITE_P(Moments, PasteOnBoard, testing::ValuesIn(kPasteCases),
                         [](const testing::TestParamInfo<PasteCase>& info) {
                           return std::string(info.param.name);
                         });

// 1,000 commands (about 7,000 bytes) during the splash: the store keeps the
// first kilobyte; every later line is discarded whole and answered once with
// the lost-input message. The correct command typed afterwards works.
class FloodOnBoard : public AtMoment {};

TEST_F(FloodOnBoard, ThousandCommandsDuringSplashThenOneCorrectCommand) {
  const std::string lost = "Input lost, line discarded\n";
  reach(Moment::kSplash);
  const Paste paste = pasteOf(1000);
  board().sendSerial(paste.bytes);
  // The echo is out by 2.5 s (input ends near 0.9 s); the main loop answers
  // from 2.6 s on, alone on the wire.
  runCollecting(2200);
  const std::string echo = out_;
  out_.clear();
  runCollecting(3500);
  out_ += [&] {
    const Picos end = board().sendSerial("1A2.5\r");
    EXPECT_TRUE(machine().runUntil(end + fromMillis(50)));
    return uart();
  }();
  // The answers: the first K lines as typed, then 1000 - K lost, then the
  // correct command with its echo.
  std::size_t kept = 0;
  std::size_t at = 0;
  const std::string& answers = paste.answers;
  for (std::size_t end; (end = answers.find('\n', at)) != std::string::npos; at = end + 1, ++kept) {
    if (out_.compare(at, end + 1 - at, answers, at, end + 1 - at) != 0) break;
  }
  EXPECT_GT(kept, 100u) << "the store keeps more than 100 lines";
  EXPECT_LT(kept, 1000u) << "a flood of 7,000 bytes overflows it";
  std::string expected = answers.substr(0, at);
  for (std::size_t i = kept; i < 1000; ++i) expected += lost;
  expected += "1A2.5\r\n\r1A2.5\n";
  EXPECT_EQ(out_, expected);
  // The kept lines' echo arrived whole, first.
  const Paste keptPaste = pasteOf(static_cast<int>(kept));
  EXPECT_EQ(echo.substr(0, keptPaste.echo.size()), keptPaste.echo);
  EXPECT_EQ(peek<float>("freq"), keptPaste.freq);
  EXPECT_EQ(peek<float>("freqCh2"), keptPaste.freqCh2);
  EXPECT_EQ(peek<float>("ampCh2"), keptPaste.ampCh2);
  EXPECT_EQ(peek<float>("amp"), 2.5f);
}

// 200 pairs pasted on an idle screen (1,600 bytes in, 4,000 out): the output
// backs up behind the wire and the main loop waits for room while the store
// takes the input. Nothing is lost and no line is joined to another.
TEST_F(FloodOnBoard, TwoHundredPairsOnAnIdleScreenAllTakeEffect) {
  reach(Moment::kIdle);
  out_.clear();
  std::string paste;
  std::string echo;
  std::string answers;
  for (int i = 0; i < 200; ++i) {
    paste += "1F5\r2a1\r";
    echo += "1F5\r\n\r2a1\r\n\r";
    answers += "1F5\n2A1\n";
  }
  board().sendSerial(paste);
  runCollecting(1000);
  EXPECT_TRUE(interleaves(out_, echo, answers)) << out_.size() << " bytes out";
  EXPECT_EQ(peek<float>("freq"), 5.0f);
  EXPECT_EQ(peek<float>("amp"), 1.0f);
  EXPECT_EQ(peek<float>("freqCh2"), 2.0f);
  EXPECT_EQ(peek<float>("ampCh2"), 1.0f);
}

// Interrupts held off (PRIMASK, as a long critical section would) while a line
// arrives: the 16-byte receive FIFO overruns and the UART flags it. The line
// that lost characters is discarded whole, and so is the text after the gap up
// to the next line end (the lost bytes may have held one); nothing is joined
// and no setting changes. The next line works.
TEST_F(FloodOnBoard, OverrunInTheMiddleOfALineDiscardsItWhole) {
  reach(Moment::kIdle);
  out_.clear();
  fgsim::DebugSession debugger(machine(), {});
  ASSERT_TRUE(debugger.writeRegister(fgsim::cortex_m4f::kPrimask, 1));
  const Picos sent = board().sendSerial("2F0.123456789012345678\r");  // 23 bytes, 16 kept
  ASSERT_TRUE(machine().runUntil(sent + fromMillis(1)));
  EXPECT_NE(reg(kUartRis) & kOverrun, 0u) << "the receive FIFO overran";
  ASSERT_TRUE(debugger.writeRegister(fgsim::cortex_m4f::kPrimask, 0));
  runCollecting(50);
  board().sendSerial("1A2.5\r");  // after the gap: the discarded line's tail
  runCollecting(50);
  board().sendSerial("2A0.5\r");
  runCollecting(100);
  EXPECT_EQ(out_,
            "2F0.123456789012"
            "1A2.5\r\n\r"
            "Input lost, line discarded\n"
            "2A0.5\r\n\r2A0.5\n");
  EXPECT_EQ(peek<float>("freqCh2"), 2.0f);
  EXPECT_EQ(peek<float>("amp"), 1.0f);
  EXPECT_EQ(peek<float>("ampCh2"), 0.5f);
}

// ---- Lines longer than the command buffer ----

// A line of `length` characters, "1F" then zeros then "5", ended by CR LF,
// idle or during the splash (2.3 s without the main loop; 5,000 characters
// take 434 ms). Up to 49 characters it sets 5 Hz; from 50 on it is answered
// with the command message however long it is, never with the lost-input
// message, and changes nothing. The LF is echoed. The next command works.
struct LongLineCase {
  const char* name;
  Moment moment;
  std::size_t length;
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class LongLineOnBoard : public AtMoment, public testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLineOnBoard, AnsweredAsTooLongAndTheNextCommandWorks) {
  const LongLineCase& c = GetParam();
  reach(c.moment);
  out_.clear();
  if (HasFatalFailure()) return;
  const std::string line = "1F" + std::string(c.length - 3, '0') + "5";
  ASSERT_EQ(line.size(), c.length);
  const bool fits = c.length <= 49;
  board().sendSerial(line + "\r\n");
  runCollecting(c.moment == Moment::kSplash ? 3000 : 600);
  board().sendSerial("2A1.5\r");
  runCollecting(100);
  const std::string echo = line + "\r\n\r\n" + "2A1.5\r\n\r";
  const std::string answers = (fits ? line + "\n" : kError + "\n") + "2A1.5\n";
  EXPECT_EQ(out_.find("Input lost"), std::string::npos);
  EXPECT_TRUE(interleaves(out_, echo, answers))
      << out_.size() << " bytes out, " << echo.size() + answers.size() << " expected; tail "
      << out_.substr(out_.size() > 80 ? out_.size() - 80 : 0);
  EXPECT_EQ(peek<float>("freq"), fits ? 5.0f : 2.0f);
  EXPECT_EQ(peek<float>("ampCh2"), 1.5f);
  EXPECT_EQ(reg(kUartRis) & kOverrun, 0u) << "receive overrun";
}

const LongLineCase kLongLineCases[] = {
    {"FortyNineIdle", Moment::kIdle, 49},
    {"FiftyIdle", Moment::kIdle, 50},
    {"ThousandTwentyThreeIdle", Moment::kIdle, 1023},
    {"ThousandTwentyFourIdle", Moment::kIdle, 1024},
    {"FiveThousandIdle", Moment::kIdle, 5000},
    {"FortyNineDuringSplash", Moment::kSplash, 49},
    {"FiftyDuringSplash", Moment::kSplash, 50},
    {"ThousandTwentyThreeDuringSplash", Moment::kSplash, 1023},
    {"ThousandTwentyFourDuringSplash", Moment::kSplash, 1024},
    {"FiveThousandDuringSplash", Moment::kSplash, 5000},
};

INSTANTIATE_TEST_SUITE_P(Lengths, LongLineOnBoard, testing::ValuesIn(kLongLineCases),
                         [](const testing::TestParamInfo<LongLineCase>& info) {
                           return std::string(info.param.name);
                         });
