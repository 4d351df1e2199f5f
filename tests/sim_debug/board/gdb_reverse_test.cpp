// Reverse execution under the real gdb-multiarch (`monitor reverse on`, then
// gdb's reverse-stepi and reverse-continue over the remote protocol's bs and
// bc): back to the same PC and the same cycle and instruction counts as the
// run had there, and forward again along the same history.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"

namespace fgsim {
namespace {

class GdbReverse : public NeedsGdbMultiarch {};

// Where gdb was at each "where" line: the PC with the cycle and instruction counts.
std::vector<std::string> places(const std::string& gdbOutput) {
  std::vector<std::string> found;
  const std::regex place("pc (0x[0-9a-f]+)\nstats cycles=(\\d+) instructions=(\\d+)");
  for (auto it = std::sregex_iterator(gdbOutput.begin(), gdbOutput.end(), place);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  return found;
}

std::string repeated(const std::string& command, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += command + "\n";
  return text;
}

const std::string kWhere = "printf \"pc 0x%x\\n\", $pc\nmonitor stats\n";

TEST_F(GdbReverse, StepsBackToTheSameStateAndForwardAgain) {
  const Session s = debug("monitor reverse on\nbreak TouchScreenIntHandler\ncontinue\ncontinue\ndelete\n" +
                          kWhere + repeated("stepi", 7) + kWhere + repeated("reverse-stepi", 7) + kWhere +
                          repeated("stepi", 7) + kWhere + "detach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 4u) << s.gdbOutput << s.fgsimOutput;
  EXPECT_NE(at[0], at[1]);
  EXPECT_EQ(at[2], at[0]) << "seven steps back from seven steps on";
  EXPECT_EQ(at[3], at[1]) << "the same seven steps again";
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

TEST_F(GdbReverse, ContinuesBackToEachEarlierBreakpointHit) {
  const Session s =
      debug("monitor reverse on\nbreak TouchScreenIntHandler\n" + repeated("continue\n" + kWhere, 3) +
            repeated("reverse-continue\n" + kWhere, 3) + "continue\n" + kWhere + "detach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 7u) << s.gdbOutput << s.fgsimOutput;
  EXPECT_EQ(at[3], at[1]) << "back to the second hit";
  EXPECT_EQ(at[4], at[0]) << "back to the first hit";
  // Before the first hit: the oldest checkpoint, where reverse execution was switched on (the reset).
  EXPECT_NE(s.gdbOutput.find("No more reverse-execution history."), std::string::npos) << s.gdbOutput;
  EXPECT_NE(at[5].find(" 0 0"), std::string::npos) << at[5];
  EXPECT_EQ(at[6], at[0]) << "forward again: the first hit, as before";
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

TEST_F(GdbReverse, WatchpointsAreRefusedInReverseAndTheBoardStays) {
  const Session s = debug("monitor reverse on\nbreak TouchScreenIntHandler\ncontinue\ncontinue\n" + kWhere +
                          "watch freq\nreverse-continue\n" + kWhere + "detach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 2u) << s.gdbOutput << s.fgsimOutput;
  EXPECT_EQ(at[1], at[0]);
  EXPECT_NE(s.gdbOutput.find("reverse-continue stops at breakpoints only"), std::string::npos) << s.gdbOutput;
}

}  // namespace
}  // namespace fgsim
