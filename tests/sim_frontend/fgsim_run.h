// Runs the fgsim program as a user would and collects what it says.
#pragma once

#include <string>

namespace fgsim::test {

struct FgsimRun {
  int exitCode;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  double seconds;  // wall time it took
};

// `environment` (e.g. "DISPLAY=:99") is set for fgsim, then `arguments` follow
// it on a shell line as written (so they may go on with "& ..."); all of it
// reads `input` and writes into `out` and `err`. fgsim is stopped after 20 s.
FgsimRun runFgsim(const std::string& arguments, const std::string& input = "",
                  const std::string& environment = "");

}  // namespace fgsim::test
