// Coverage and the cycle profile under build/fgsim --gdb, driven by the real
// gdb-multiarch: monitor coverage start, a run to a breakpoint, monitor
// coverage|profile write give the branch and function counts the same run
// gives in-process, files lcov and callgrind_annotate read, and a write out
// of the output folder is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/machine.h"
#include "instruments/recorded_run.h"
#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"
#include "sim_support/command_output.h"

namespace fgsim {
namespace {

class CoverageMonitor : public NeedsGdbMultiarch {};

// The FNDA and BRDA lines of an LCOV file, but those naming `except`.
std::set<std::string> functionAndBranchCounts(const std::string& path, const std::string& except) {
  std::set<std::string> counts;
  std::istringstream lines(fileText(path));
  for (std::string line; std::getline(lines, line);) {
    const bool counted = line.rfind("FNDA:", 0) == 0 || line.rfind("BRDA:", 0) == 0;
    if (counted && !line.ends_with("," + except)) counts.insert(line);
  }
  return counts;
}

TEST_F(CoverageMonitor, RecordsTheRunToABreakpointAsInProcess) {
  const std::string elf = std::string(TEST_IMAGE_DIR) + "/flow.elf";
  const std::string dir = freshFolder();
  const Session s = debug(
      "monitor coverage start\n"
      "break done\ncontinue\n"
      "monitor coverage write " +
          dir + "gdb.info\nmonitor profile write " + dir +
          "gdb.callgrind\n"
          "monitor coverage stop\nmonitor coverage write " +
          dir + "../outside.info\n",
      kTimeout, {}, {"--output-dir", dir}, elf);
  // The write outside the folder is refused: its error ends gdb's batch script.
  EXPECT_EQ(s.gdbExit, 1);
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  expectInOrder(s.gdbOutput, {"Breakpoint 1, .*done.*", ".*'\\.\\.' leaves the output folder.*"});

  // In-process the run stops before done's first block; under gdb at its first instruction.
  Machine machine(elf);
  RecordedRun record(machine, elf);
  record.start();
  ASSERT_TRUE(machine.runUntilFunction("done", fromMillis(10)));
  const std::string local = freshFolder() + "local.info";
  record.writeCoverage(local);
  const auto counts = functionAndBranchCounts(dir + "gdb.info", "done");
  EXPECT_EQ(counts, functionAndBranchCounts(local, "done"));
  EXPECT_TRUE(counts.count("FNDA:3,floatCompare")) << fileText(dir + "gdb.info");

  const std::string summary =
      commandOutput("lcov --rc lcov_branch_coverage=1 --summary " + dir + "gdb.info 2>&1");
  EXPECT_NE(summary.find("branches..."), std::string::npos) << summary;
  // leaf: ADDS, BX and the return's taken branch, 5 times.
  const std::string annotated = commandOutput("callgrind_annotate --threshold=100 " + dir + "gdb.callgrind");
  EXPECT_NE(annotated.find("15 ( "), std::string::npos) << annotated;
  EXPECT_NE(annotated.find(":leaf"), std::string::npos) << annotated;
}

// Steps stop the CPU inside counted blocks and take their rest back from the
// time base: the record goes on (no internal error) and still counts the calls.
TEST_F(CoverageMonitor, GoesOnThroughStepsInsideABlock) {
  const std::string elf = std::string(TEST_IMAGE_DIR) + "/flow.elf";
  const std::string dir = freshFolder();
  const Session s = debug(
      "monitor coverage start\nbreak floatCompare\ncontinue\nstepi\nstepi\nstepi\n"
      "delete\nbreak done\ncontinue\nmonitor coverage write " +
          dir + "stepped.info\n",
      kTimeout, {}, {"--output-dir", dir}, elf);
  EXPECT_EQ(s.gdbExit, 0) << s.gdbOutput;
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  EXPECT_TRUE(functionAndBranchCounts(dir + "stepped.info", "done").count("FNDA:3,floatCompare"))
      << fileText(dir + "stepped.info");
}

}  // namespace
}  // namespace fgsim
