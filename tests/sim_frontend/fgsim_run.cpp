/*
 * Runs fgsim through the shell with its standard streams tied to files in the test's temporary
 * directory, then returns what it wrote, its exit code and the wall time.
 */
#include "fgsim_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim_support/command_output.h"

namespace fgsim::test {

FgsimRun runFgsim(const std::string& arguments, const std::string& input, const std::string& environment) {
  // Numbers the runs, so that a second run in one test leaves the first one's files alone.
  static unsigned calls = 0;
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  // The names of parameterized tests hold a '/', which would otherwise name a directory.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string base = testing::TempDir() + name + "." + std::to_string(++calls);
  std::ofstream(base + ".in", std::ios::binary) << input;
  // The time-out keeps a hanging fgsim from stalling the test run.
  const std::string command = "(" + environment + " timeout -s INT 20 " + FGSIM_BINARY + " " + arguments +
                              ") <" + base + ".in >" + base + ".out 2>" + base + ".err";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return FgsimRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(base + ".out"),
                  fileText(base + ".err"), took.count()};
}

}  // namespace fgsim::test
