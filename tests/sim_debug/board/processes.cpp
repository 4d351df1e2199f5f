/*
 * Runs child programs for the tests and watches them by polling. A child's output goes to a file,
 * which is read again from the start at each look, so no pipe can fill up and block the child. The
 * pid from spawn goes to waitUntil, which reaps the child; cpuTime needs its /proc entry and so
 * must come before that.
 */
#include "sim_debug/board/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace fgsim {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t spawn(std::vector<std::string> argv, const std::string& output, const std::string& input) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // After the open of 1, so both streams share one file offset and neither overwrites the other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
  // Callers must not pass the 0 on: to waitpid and kill it means their own process group.
  return spawned == 0 ? pid : 0;
}

std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                             const std::function<void()>& eachTurn) {
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a child that has already ended still gives its status.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (eachTurn) eachTurn();
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::chrono::milliseconds cpuTime(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command name, which may hold spaces, start with the state (field 3).
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  // Eleven reads, fields 3 to 13.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user = 0, system = 0;  // fields 14 and 15, in clock ticks
  fields >> user >> system;
  // Multiplied first to keep fractions of a second: 250 ticks at 100 a second give 2500 ms.
  return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

int announcedPort(const std::string& output, std::chrono::steady_clock::time_point deadline) {
  // The newline keeps a half-written port number from matching.
  const std::regex announced("fgsim: gdb server on localhost:(\\d+)\n");
  std::smatch port;
  // Outlives the loop because port's matches point into it.
  std::string said;
  while (!std::regex_search(said = slurp(output), port, announced)) {
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::stoi(port[1]);
}

}  // namespace fgsim
