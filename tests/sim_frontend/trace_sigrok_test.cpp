// The logic analyzer's traces read by sigrok-cli's own decoders (VCD input):
// SPI on the start-up against the controller writes the LCD model recorded,
// UART on both console lines against the bytes typed and received, the touch
// terminals' drive cycle at Timer1's period; and the same trace with the
// shortcuts on and off. sigrok-cli 0.7 reads the file whole: it skips the
// `real` and `event` variables and decodes the wires.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/signal_trace.h"
#include "core/machine.h"
#include "sim_support/command_output.h"
#include "sim_support/sigrok.h"

namespace fgsim {
namespace {

using sigrok::decoded;
using sigrok::kInput;
using sigrok::kLcdSpi;

std::string bytesOf(const std::vector<std::pair<long long, unsigned>>& values) {
  std::string bytes;
  for (const auto& v : values) bytes += static_cast<char>(v.second);
  return bytes;
}

std::string tracePath(const std::string& name) { return testing::TempDir() + "/" + name + ".vcd"; }

struct DecodeCase {
  std::string name;
  // Runs the board with a trace to `path`; says what the decoders must find.
  std::function<void(Machine& machine, const std::string& path)> check;
};

class SigrokDecodes : public testing::TestWithParam<DecodeCase> {};

TEST_P(SigrokDecodes, TheTrace) {
  if (!sigrok::installed()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/bootstrap.sh installs it)";
  Machine machine(FGEN_ELF_PATH);
  GetParam().check(machine, tracePath(GetParam().name));
}

// The start-up's first 300 ms: the controller's set-up and the splash's first rows.
void spiStartUp(Machine& machine, const std::string& path) {
  machine.board().recordLcdBus(true);
  machine.startTrace(path, "ssi2");
  ASSERT_TRUE(machine.runFor(fromMillis(300)));
  machine.stopTrace();
  const auto& bus = machine.board().lcdBusBytes();
  const std::string spi = kInput + path + kLcdSpi;
  const auto words = decoded(sigrok::run(spi + "mosi-data"));
  const auto dc = decoded(sigrok::run(spi + "miso-data"));
  // The trace also holds the byte on the wire when it stopped, which the
  // controller latches after that.
  ASSERT_GE(words.size(), bus.size());
  ASSERT_LE(words.size(), bus.size() + 1);
  ASSERT_EQ(dc.size(), words.size());
  std::size_t commands = 0;
  for (std::size_t i = 0; i < bus.size(); ++i) {
    ASSERT_EQ(words[i].second, bus[i].value) << "byte " << i;
    ASSERT_EQ(dc[i].first, words[i].first);
    ASSERT_EQ(dc[i].second == 0xFF, bus[i].data) << "byte " << i;
    commands += !bus[i].data;
  }
  EXPECT_GT(commands, 20u);  // the controller's set-up is in it
}

void uartBothWays(Machine& machine, const std::string& path) {
  ASSERT_TRUE(machine.runFor(fromMillis(3500)));
  machine.board().takeSerialOutput();
  machine.startTrace(path, "uart0.*");
  ASSERT_TRUE(machine.runFor(fromMillis(1)));
  const Picos typed = machine.board().sendSerial("1F5\r");
  ASSERT_TRUE(machine.runUntil(typed + fromMillis(100)));
  machine.stopTrace();
  const std::string answer = machine.board().takeSerialOutput();
  ASSERT_EQ(answer, "1F5\r\n\r1F5\n");
  const std::string uart = kInput + path + " -P uart:rx=U0Rx:tx=U0Tx:baudrate=115200 -A uart=";
  EXPECT_EQ(bytesOf(decoded(sigrok::run(uart + "rx-data --protocol-decoder-samplenum"))), "1F5\r");
  EXPECT_EQ(bytesOf(decoded(sigrok::run(uart + "tx-data --protocol-decoder-samplenum"))), answer);
}

// The touch driver's drive cycle takes four Timer1 periods (of TAILR + 1
// cycles): X+, driven high in it, rises once a cycle. sigrok-cli 0.7
// reads a released terminal (z) as low, so X- and Y-, which are driven low or
// released, show no edge there (GTKWave shows them).
void touchCycle(Machine& machine, const std::string& path) {
  ASSERT_TRUE(machine.runFor(fromMillis(3500)));
  machine.startTrace(path, "touch");
  ASSERT_TRUE(machine.runFor(fromMillis(20)));
  machine.stopTrace();
  constexpr std::uint32_t kTimer1Tailr = 0x40031028;
  const double periodMs = (machine.read32(kTimer1Tailr) + 1.0) / machine.board().systemClockHz() * 1e3;
  for (const char* terminal : {"XPlus"}) {
    const auto lines = sigrok::run(kInput + path + " -P timing:data=" + terminal + ":edge=rising");
    std::vector<double> periods;
    for (const std::string& line : lines) {
      double ms = 0;
      if (std::sscanf(line.c_str(), "timing-1: %lf ms", &ms) == 1) periods.push_back(ms);
    }
    ASSERT_GE(periods.size(), 5u) << terminal;
    for (const double ms : periods) EXPECT_NEAR(ms, 4 * periodMs, 0.01) << terminal;
  }
}

INSTANTIATE_TEST_SUITE_P(Trace, SigrokDecodes,
                         testing::Values(DecodeCase{"SpiStartUpIsTheLcdRecord", spiStartUp},
                                         DecodeCase{"UartBothWaysIsTheConsole", uartBothWays},
                                         DecodeCase{"TouchDrivesAtTheTimer1Period", touchCycle}),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// A trace cut by its limit: the message says so, the file stays under the
// limit and is valid up to its last timestamp: sigrok's SPI decoder reads the
// start of the LCD record from it.
TEST(TraceLimit, StopsWithAMessageAndAFileTheDecoderReads) {
  if (!sigrok::installed()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/bootstrap.sh installs it)";
  constexpr std::uint64_t kLimit = 1u << 20;
  Machine machine(FGEN_ELF_PATH, MachineOptions{.traceLimitBytes = kLimit});
  machine.board().recordLcdBus(true);
  const std::string path = tracePath("limit");
  testing::internal::CaptureStderr();
  machine.startTrace(path, "ssi2");
  ASSERT_TRUE(machine.runFor(fromMillis(100)));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(path + " stopped at its size limit"), std::string::npos) << said;
  EXPECT_FALSE(machine.trace()->recording());
  machine.stopTrace();
  const std::string file = fileText(path);
  EXPECT_LE(file.size(), kLimit);
  EXPECT_GT(file.size(), kLimit - 4096) << "the limit is used, not a fraction of it";
  ASSERT_EQ(file.back(), '\n');
  const auto words = decoded(sigrok::run(kInput + path + kLcdSpi + "mosi-data"));
  const auto& bus = machine.board().lcdBusBytes();
  ASSERT_GT(words.size(), 100u);
  ASSERT_LT(words.size(), bus.size()) << "the trace stopped before the run did";
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i].second, bus[i].value) << "byte " << i;
}

// A selection that names nothing is refused before the file is touched: a
// file that was there stays as it was, one made for the trace is removed.
TEST(TraceRefused, LeavesTheFileAsItWas) {
  Machine machine(FGEN_ELF_PATH);
  const std::string kept = tracePath("kept");
  std::ofstream(kept) << "an earlier trace";
  EXPECT_THROW(machine.startTrace(kept, "ssi2,nosuch"), std::invalid_argument);
  EXPECT_EQ(fileText(kept), "an earlier trace");
  const std::string fresh = tracePath("fresh");
  std::remove(fresh.c_str());
  EXPECT_THROW(machine.startTrace(fresh, "nosuch"), std::invalid_argument);
  EXPECT_FALSE(std::ifstream(fresh).good());
  EXPECT_EQ(machine.trace(), nullptr);
}

// The shortcuts skip polling turns and replay reads: the edges stay the same.
TEST(TraceShortcuts, TheSameTraceOnAndOff) {
  std::string traces[2];
  for (const bool shortcuts : {true, false}) {
    Machine machine(FGEN_ELF_PATH, MachineOptions{.shortcuts = shortcuts});
    const std::string path = tracePath(shortcuts ? "shortcuts-on" : "shortcuts-off");
    machine.startTrace(path, "");
    ASSERT_TRUE(machine.runFor(fromMillis(60)));
    machine.board().sendSerial("1F5\r");
    ASSERT_TRUE(machine.runFor(fromMillis(20)));
    machine.stopTrace();
    traces[shortcuts] = fileText(path);
  }
  EXPECT_GT(traces[0].size(), 100'000u);
  EXPECT_TRUE(traces[0] == traces[1])
      << "the traces differ (" << traces[0].size() << " and " << traces[1].size() << " bytes)";
}

}  // namespace
}  // namespace fgsim
