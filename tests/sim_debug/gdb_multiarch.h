// Whether Debian's gdb-multiarch is on the PATH: the tests that drive it are
// skipped, saying so, only when it is not.
#pragma once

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

}  // namespace fgsim
