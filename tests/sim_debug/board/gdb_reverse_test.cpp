// Reverse execution under the real gdb-multiarch (`monitor reverse on`, then
// gdb's reverse commands over the remote protocol's bs and bc): back to the
// same PC and the same cycle and instruction counts as the run had there, to
// breakpoints and to watchpoints on SRAM and on SSI2's data register, and
// forward again along the same history, inputs included.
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
  EXPECT_NE(s.gdbOutput.find("fgsim: back at the oldest checkpoint (cycle 0, instruction 0)"),
            std::string::npos)
      << s.gdbOutput;
  EXPECT_NE(at[5].find(" 0 0"), std::string::npos) << at[5];
  EXPECT_EQ(at[6], at[0]) << "forward again: the first hit, as before";
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

// The console line sets channel 1's frequency; from where it is taken, back
// to the store that changed it (gdb steps back over it and shows the value
// before), back before the line was typed, and forward again: the typed
// input comes again at its moment, the same line taken at the same counts.
TEST_F(GdbReverse, ContinuesBackToTheStoreOfFreqAndForwardWithTheTypedLine) {
  const Session s = debug(
      "monitor reverse on\nbreak homeScreen\ncontinue\ndelete\nmonitor type \"1F7\\r\"\nbreak processString\n"
      "continue\n" +
      kWhere + "finish\nprintf \"freq %g\\n\", freq\ndelete\nwatch freq\nreverse-continue\n" +
      "printf \"freq %g\\n\", freq\nx/i $pc\ndelete\nbreak homeScreen\nreverse-continue\n" + kWhere +
      "printf \"freq %g\\n\", freq\ndelete\nbreak processString\ncontinue\n" + kWhere +
      "finish\nprintf \"freq %g\\n\", freq\ndetach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 3u) << s.gdbOutput << s.fgsimOutput;
  expectInOrder(s.gdbOutput, {"freq 7", "Old value = 7", "New value = 2", R"(.*executeLine.*)",
                              R"(\d+\s+\*command\.setting = command\.value;)", "freq 2",
                              R"(=> 0x[0-9a-f]+ .*:\s+str\s.*)", "freq 2", "freq 7"});
  EXPECT_EQ(at[2], at[0]) << "forward again: the typed line taken at the same moment";
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

// An access watchpoint on SSI2 DR: back to the last store before now (the
// previous word of the LCD), then to the one before, which is where a step
// back from the first stop after it had gone.
TEST_F(GdbReverse, ContinuesBackToEachEarlierStoreToSsiData) {
  const Session s = debug(
      "monitor reverse on\nbreak homeScreen\ncontinue\ndelete\n"
      "awatch *(int*)0x4000A008\ncontinue\nreverse-stepi\n" +
      kWhere + "stepi\ncontinue\n" + kWhere + "reverse-continue\n" + kWhere + "x/i $pc\nstepi\n" + kWhere +
      "reverse-stepi\nreverse-continue\n" + kWhere + "x/i $pc\ndetach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 5u) << s.gdbOutput << s.fgsimOutput;
  // at[0]: at the first store; at[1]: after the second; at[2]: back at the second.
  EXPECT_NE(at[2], at[0]);
  EXPECT_EQ(at[3], at[1]) << "one step on from the store reverse-continue stopped at: after it again";
  EXPECT_EQ(at[4], at[0]) << "the store before it";
  expectInOrder(s.gdbOutput, {R"(=> 0x[0-9a-f]+ .*:\s+str\s+r\d, \[r3, #8\])",
                              R"(=> 0x[0-9a-f]+ .*:\s+str\s+r\d, \[r3, #8\])"});
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

// gdb's source-level commands built on bs and bc: reverse-finish to the call,
// reverse-step and reverse-next each back to an earlier line's start.
TEST_F(GdbReverse, FinishesStepsAndNextsBack) {
  const Session s = debug(
      "monitor reverse on\nbreak homeScreen\ncontinue\ndelete\nmonitor type \"1F7\\r\"\n"
      "break putChar\ncontinue\ndelete\nreverse-finish\nx/i $pc\n" +
      kWhere + "reverse-step\n" + kWhere + "info line *$pc\nreverse-next\n" + kWhere +
      "info line *$pc\ndetach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 3u) << s.gdbOutput << s.fgsimOutput;
  expectInOrder(s.gdbOutput,
                {R"(putString \(.*\) at .*)", R"(=> 0x[0-9a-f]+ .*:\s+bl\s+0x[0-9a-f]+ <_Z7putCharc>)",
                 R"(Line \d+ of .* starts at address (0x[0-9a-f]+) .*)",
                 R"(Line \d+ of .* starts at address (0x[0-9a-f]+) .*)"});
  const auto cycles = [](const std::string& place) { return std::stoull(place.substr(place.find(' ') + 1)); };
  EXPECT_LT(cycles(at[1]), cycles(at[0]));
  EXPECT_LT(cycles(at[2]), cycles(at[1]));
  // Each stop at the start of its line: the address gdb names is the PC.
  const std::regex lineStart(
      R"(pc (0x[0-9a-f]+)\nstats[^\n]*\nLine \d+ of [^\n]* starts at address (0x[0-9a-f]+) )");
  int starts = 0;
  for (auto it = std::sregex_iterator(s.gdbOutput.begin(), s.gdbOutput.end(), lineStart);
       it != std::sregex_iterator(); ++it, ++starts)
    EXPECT_EQ((*it)[1].str(), (*it)[2].str());
  EXPECT_EQ(starts, 2) << s.gdbOutput;
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

// A touch given at a stop of the main loop, whose redraw reaches the LCD's
// word loop; back before it to homeScreen's entry (the windows after the
// touch re-run with it given again at its moment, no checkpoint being
// possible while the finger is down), and forward again: the same stop, the
// touch given there again, the same redraw at the same counts.
TEST_F(GdbReverse, GoesBackOverATouchAndForwardWithItAgain) {
  const std::string toTheTouch = "break grDispMain.cpp:49\ncontinue\ncontinue\n" + kWhere + "delete\n";
  const std::string toTheRedraw =
      "break Kentec320x240x16_SSD2119_SPI.cpp:99\ncontinue\n" + kWhere + "delete\n";
  const Session s = debug("monitor reverse on\n" + toTheTouch + "monitor touch 275 217\n" + toTheRedraw +
                          "break homeScreen\nreverse-continue\n" + kWhere + "delete\n" + toTheTouch +
                          toTheRedraw + "detach\n");
  const std::vector<std::string> at = places(s.gdbOutput);
  ASSERT_EQ(at.size(), 5u) << s.gdbOutput << s.fgsimOutput;
  EXPECT_NE(at[1], at[0]);
  EXPECT_NE(at[2].find("0x858 "), std::string::npos) << "at homeScreen's entry: " << at[2];
  EXPECT_EQ(at[3], at[0]) << "the stop the touch was given at";
  EXPECT_EQ(at[4], at[1]) << "the redraw the touch made";
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
}

}  // namespace
}  // namespace fgsim
