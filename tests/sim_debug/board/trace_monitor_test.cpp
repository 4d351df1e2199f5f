// The logic analyzer under build/fgsim --gdb, driven by the real
// gdb-multiarch: monitor trace FILE SIGNALS and monitor trace stop around a
// run to a breakpoint give the trace of that run, which sigrok-cli's SPI
// decoder reads as the same LCD words the board model records in-process.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"
#include "sim_support/sigrok.h"

namespace fgsim {
namespace {

class TraceMonitor : public NeedsGdbMultiarch {};

TEST_F(TraceMonitor, TracesTheRunToABreakpointAsTheLcdRecordsIt) {
  if (!sigrok::installed()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/bootstrap.sh installs it)";
  // Monitor commands write only below the working folder or --output-dir.
  const std::string dir = freshFolder();
  const std::string path = dir + "gdb.vcd";
  const Session s = debug("monitor trace " + path +
                              " ssi2\n"
                              "break TouchScreenInit\ncontinue\n"
                              "monitor trace stop\nmonitor trace stop\n",
                          kTimeout, {}, {"--output-dir", dir});
  // The second stop has nothing to stop: its error ends gdb's batch script, as a failed command must.
  EXPECT_EQ(s.gdbExit, 1);
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  expectInOrder(s.gdbOutput, {"Breakpoint 1, .*TouchScreenInit.*", "no trace is recording"});

  Machine machine(FGEN_ELF_PATH);
  machine.board().recordLcdBus(true);
  ASSERT_TRUE(machine.runUntilFunction("TouchScreenInit", fromMillis(2000)));
  const auto& bus = machine.board().lcdBusBytes();
  const auto words = sigrok::decoded(sigrok::run(sigrok::kInput + path + sigrok::kLcdSpi + "mosi-data"));
  ASSERT_GT(bus.size(), 20u);
  ASSERT_GE(words.size(), bus.size());
  ASSERT_LE(words.size(), bus.size() + 1);  // the word on the wire at the stop
  for (std::size_t i = 0; i < bus.size(); ++i) ASSERT_EQ(words[i].second, bus[i].value) << "byte " << i;
}

}  // namespace
}  // namespace fgsim
