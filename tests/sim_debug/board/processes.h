// Programs under test started and watched as a user's shell would: fgsim and
// gdb-multiarch side by side, each bounded in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fgsim {

std::string slurp(const std::string& path);

// Starts `argv` with standard output and error into `output` and standard
// input from `input`; 0 (and a test failure) when it cannot start.
pid_t spawn(std::vector<std::string> argv, const std::string& output, const std::string& input = "/dev/null");

// The exit status of `pid` once it ends by `deadline` (-1: ended by a signal);
// killed (and nullopt) after it. `eachTurn` runs between the checks, every 10 ms.
std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                             const std::function<void()>& eachTurn = {});

// The host CPU time `pid` has used so far: fgsim's grows only while the board runs.
std::chrono::milliseconds cpuTime(pid_t pid);

// Waits (up to `deadline`) for "fgsim: gdb server on localhost:N" in the file `output`; 0 when it did not
// come.
int announcedPort(const std::string& output, std::chrono::steady_clock::time_point deadline);

}  // namespace fgsim
