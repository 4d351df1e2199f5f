/*
 * Starts programs with their output sent to files, polls them until they exit or run out of time,
 * and checks what they printed. debug() ties the parts together: it spawns fgsim, polls its output
 * file for the port, writes a gdb script that connects there, then waits for gdb and after it for
 * fgsim. The processes report only through files in a fresh folder, so waiting amounts to
 * rereading a file or calling waitpid every 10 ms. Whoever calls spawn() must pass the pid to
 * waitUntil(), which reaps the child.
 */
#include "sim_debug/board/gdb_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace fgsim {

pid_t spawn(std::vector<std::string> argv, const std::string& output, const std::string& input) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of descriptor 1: file actions run in order, and the duplicate shares that
  // file's offset, so errors and normal output interleave instead of overwriting each other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself rather than setting errno, hence
  // strerror(spawned) below.
  const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
  return spawned == 0 ? pid : 0;
}

std::optional<int> waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                             const std::function<void()>& eachTurn) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (eachTurn) eachTurn();
    // Checked after waitpid, so a child that has already ended still yields its status when the
    // deadline is past. The blocking waitpid after SIGKILL reaps the child, leaving no zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::chrono::milliseconds cpuTime(pid_t pid) {
  const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command name, which may hold spaces, start with the state (field 3).
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  // Skips the eleven fields 3 to 13, so the next read is field 14.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user = 0, system = 0;  // fields 14 and 15, in clock ticks
  fields >> user >> system;
  // At 100 ticks per second, for example, 30 user and 20 system ticks give 50 * 1000 / 100 = 500
  // ms.
  return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

int announcedPort(const std::string& output, std::chrono::steady_clock::time_point deadline) {
  const std::regex announced("fgsim: gdb server on localhost:(\\d+)\n");
  std::smatch port;
  std::string said;
  // The match holds iterators into `said`, so the text must outlive the search. The newline in the
  // pattern keeps a half-written port number from being accepted.
  while (!std::regex_search(said = fileText(output), port, announced)) {
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::stoi(port[1]);
}

std::string freshFolder() {
  std::string pattern = testing::TempDir() + "fgsim_gdb_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  return pattern + "/";
}

Session debug(std::string commands, std::chrono::seconds timeout,
              const std::function<void(pid_t gdb, pid_t fgsim)>& whileGdbRuns,
              const std::vector<std::string>& extraArgs, const std::string& elf, const std::string& gdbFile) {
  Session session;
  const std::string dir = freshFolder();
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string fgsimOut = dir + "fgsim_" + name + ".out";
  const std::string gdbOut = dir + "gdb_" + name + ".out";
  const std::string script = dir + "gdb_" + name + ".gdb";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> argv{FGSIM_BINARY, elf, "--headless", "--gdb", "0"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  const pid_t fgsim = spawn(argv, fgsimOut);
  if (fgsim == 0) return session;
  // The pid exists only after the spawn, so the placeholder, 11 characters long, is filled in
  // here.
  for (std::size_t at; (at = commands.find("@FGSIM_PID@")) != std::string::npos;)
    commands.replace(at, 11, std::to_string(fgsim));
  const int port = announcedPort(fgsimOut, deadline);
  if (port == 0) {
    ADD_FAILURE() << "fgsim did not announce its port: " << fileText(fgsimOut);
    // A deadline of now makes waitUntil kill and reap fgsim almost at once.
    waitUntil(fgsim, std::chrono::steady_clock::now());
    return session;
  }
  // The temporary stream closes at the end of this statement, so the script is complete before gdb
  // starts. The hook drops gdb's cached registers after each monitor command, since one such as
  // `monitor reset` changes them without gdb knowing.
  std::ofstream(script) << "set pagination off\nset confirm off\nset width 0\n"
                        << "define hookpost-monitor\nmaintenance flush register-cache\nend\n"
                        << "target remote 127.0.0.1:" << port << "\n"
                        << commands;
  const pid_t gdb =
      spawn({"gdb-multiarch", "-nx", "--batch", "-x", script, gdbFile.empty() ? elf : gdbFile}, gdbOut);
  if (gdb != 0)
    session.gdbExit = waitUntil(gdb, deadline, [&] {
      if (whileGdbRuns) whileGdbRuns(gdb, fgsim);
    });
  session.fgsimExit = waitUntil(fgsim, deadline + std::chrono::seconds(5));
  session.gdbOutput = fileText(gdbOut);
  session.fgsimOutput = fileText(fgsimOut);
  return session;
}

// Called on every turn of the wait for gdb. The first call that finds the current file records the
// CPU time; later calls compare against it. With a start of 1200 ms and a kCpu of 500, SIGINT goes
// out at the first look showing 1700 or more. Clearing before_ then makes the next file start its
// own measurement. The size test comes first to keep the index in range.
void InterruptEachRun::operator()(pid_t gdb, pid_t fgsim) {
  if (interrupts_ == started_.size() || !std::filesystem::exists(started_[interrupts_])) return;
  if (!before_) {
    before_ = cpuTime(fgsim);
  } else if (cpuTime(fgsim) - *before_ >= kCpu) {
    ::kill(gdb, SIGINT);
    ++interrupts_;
    before_.reset();
  }
}

// One stream serves all patterns, so each search resumes after the line the previous one matched,
// and unmatched lines between are skipped. Patterns {"a", "b"} fail on the lines b, a. A miss has
// read the text to its end, so the remaining patterns are not tried.
void expectInOrder(const std::string& text, std::initializer_list<const char*> patterns) {
  std::istringstream lines(text);
  std::string line;
  for (const char* pattern : patterns) {
    const std::regex wanted(pattern);
    bool found = false;
    while (!found && std::getline(lines, line)) found = std::regex_match(line, wanted);
    EXPECT_TRUE(found) << "no line " << pattern << " (after the lines before it)";
    if (!found) return;
  }
}

}  // namespace fgsim
