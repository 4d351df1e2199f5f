// The script commands that run to a point: until, settle, reset, on the
// firmware image through build/fgsim.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fgsim {
namespace {

struct Outcome {
  int exitCode;
  std::vector<std::string> lines;
  std::string err;
};

Outcome runScript(const std::string& script) {
  const std::string dir = testing::TempDir();
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string path = dir + name + ".fgs";
  std::ofstream(path) << script;
  const std::string command = std::string(FGSIM_BINARY) + " " + FGEN_ELF_PATH + " --headless --script " +
                              path + " >" + dir + name + ".out 2>" + dir + name + ".err";
  const int status = std::system(command.c_str());
  Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
  std::ifstream out(dir + name + ".out");
  for (std::string line; std::getline(out, line);) o.lines.push_back(line);
  std::ifstream err(dir + name + ".err");
  o.err.assign(std::istreambuf_iterator<char>(err), {});
  return o;
}

double millisIn(const std::string& line, const std::string& pattern) {
  std::smatch m;
  const std::regex re(pattern);
  if (!std::regex_match(line, m, re)) {
    ADD_FAILURE() << "'" << line << "' is not " << pattern;
    return -1;
  }
  return std::stod(m[1]);
}

TEST(ScriptCommands, UntilRunsToAFunctionOrItsLimit) {
  const Outcome o = runScript(
      "until homeScreen 5000\n"
      "run 50\n"
      "type \"1F7\\r\"\n"
      "until processString 1000\n"
      "peek freq f32\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(o.lines.size(), 3u);
  // The splash stays for two seconds before the home screen.
  const double home = millisIn(o.lines[0], R"(until homeScreen reached at ([0-9.]+) ms)");
  EXPECT_GT(home, 2000);
  EXPECT_LT(home, 3000);
  const double line = millisIn(o.lines[1], R"(until processString reached at ([0-9.]+) ms)");
  EXPECT_GT(line, home + 50);
  EXPECT_LT(line, home + 1000);
  // Stopped at its entry: the command is not carried out yet.
  EXPECT_NE(o.lines[2], "peek freq 7");
  // Not reached within its limit: the script fails there (exit 8), nothing after it runs.
  const Outcome missed = runScript(
      "until homeScreen 5000\n"
      "until processString 50\n"
      "stats\n");
  EXPECT_EQ(missed.exitCode, 8);
  EXPECT_NE(missed.err.find(":2: until processString not reached within 50 ms"), std::string::npos)
      << missed.err;
  EXPECT_EQ(missed.lines.size(), 1u);
}

TEST(ScriptCommands, SettleWaitsForAnIdleDisplay) {
  const Outcome o = runScript(
      "settle\n"
      "stats\n"
      "run 40\n"
      "stats\n"
      "settle 5\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(o.lines.size(), 4u);
  // The boot draws the splash, waits two seconds (the bus idle), then draws the home screen:
  // a 40 ms settle ends in the splash's wait, with the splash drawn.
  const double settled = millisIn(o.lines[0], R"(settle reached at ([0-9.]+) ms)");
  EXPECT_GT(settled, 40);
  EXPECT_LT(settled, 2000);
  const std::regex words(R"(.* spi_words=(\d+) .*)");
  std::smatch before, after;
  ASSERT_TRUE(std::regex_match(o.lines[1], before, words));
  ASSERT_TRUE(std::regex_match(o.lines[2], after, words));
  EXPECT_GT(std::stoull(before[1]), 0u);
  EXPECT_EQ(before[1], after[1]);
  // Idle since the first settle: a shorter one ends after its own length (runs
  // end at the first instruction past their end, a fraction of a microsecond).
  EXPECT_NEAR(millisIn(o.lines[3], R"(settle reached at ([0-9.]+) ms)"), settled + 40 + 5, 0.001);
}

TEST(ScriptCommands, ResetStartsTheChipAgain) {
  const Outcome o = runScript(
      "until homeScreen 5000\n"
      "type \"1F7\\r\"\n"
      "run 50\n"
      "reset\n"
      "stats\n"
      "peek freq f32\n"
      "until homeScreen 5000\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  ASSERT_EQ(o.lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(o.lines[1], std::regex(R"(stats cycles=0 instructions=0 .* time_ns=0)")))
      << o.lines[1];
  // SRAM is the image's again, not the typed command's.
  EXPECT_NE(o.lines[2], "peek freq 7");
  // The same boot, to the picosecond.
  EXPECT_EQ(o.lines[3], o.lines[0]);
}

TEST(ScriptCommands, BadArgumentsNameTheLine) {
  for (const char* line :
       {"until", "until noSuchFunction", "until homeScreen x", "settle 1 2", "reset now"}) {
    const Outcome o = runScript(std::string(line) + "\n");
    EXPECT_EQ(o.exitCode, 2) << line;
    EXPECT_NE(o.err.find(":1: "), std::string::npos) << line << ": " << o.err;
  }
}

}  // namespace
}  // namespace fgsim
