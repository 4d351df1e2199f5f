// The README's example script, run as a reader would run it, prints exactly
// the answers the README shows beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fgsim_run.h"

namespace fgsim::test {
namespace {

// The indented block after the line `marker` in README.md, without its indentation.
std::string readmeBlock(const std::string& marker) {
  std::ifstream in(README_PATH);
  std::string line;
  while (std::getline(in, line) && line != marker) {
  }
  std::string block;
  bool started = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (started) break;
      continue;
    }
    if (line.rfind("    ", 0) != 0) break;
    started = true;
    block += line.substr(4) + "\n";
  }
  return block;
}

TEST(Readme, ExampleScriptPrintsWhatTheReadmeShows) {
  const std::string script = readmeBlock("<!-- example script -->");
  const std::string shown = readmeBlock("<!-- its output -->");
  ASSERT_FALSE(script.empty()) << "README.md has no example script";
  ASSERT_FALSE(shown.empty()) << "README.md shows no output of it";
  const FgsimRun run = runFgsim(std::string(FGEN_ELF_PATH) + " --headless --script -", script);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, shown);
}

}  // namespace
}  // namespace fgsim::test
