// Whether Debian's gdb-multiarch is on the PATH, and the base of the fixtures
// that drive it: without it their tests are skipped, saying so, on a developer's
// machine, and fail where the environment variable CI is set, so that a CI run
// missing the tool cannot pass without them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace fgsim {

inline bool gdbMultiarchInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/gdb-multiarch").c_str(), X_OK) == 0) return true;
  }
  return false;
}

class NeedsGdbMultiarch : public testing::Test {
 protected:
  void SetUp() override {
    if (gdbMultiarchInstalled()) return;
    if (std::getenv("CI") != nullptr)
      FAIL() << "gdb-multiarch is not installed (scripts/bootstrap.sh installs it)";
    GTEST_SKIP() << "gdb-multiarch is not installed (scripts/bootstrap.sh installs it)";
  }
};

}  // namespace fgsim
