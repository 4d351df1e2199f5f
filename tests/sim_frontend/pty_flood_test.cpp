// The console on a pseudo-terminal under a flood: fgsim takes what is written
// to the pty no faster than the 115,200 baud line carries it, so the writer
// blocks (as at a serial port) and fgsim's memory stays flat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace fgsim::test {
namespace {

// Under AddressSanitizer freed memory waits in its quarantine, so resident memory
// does not show what is freed.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Resident memory of process `pid`, in KiB.
long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// `build/fgsim IMAGE --uart pty` without a display; its standard output on a pipe.
class PtyConsole {
 public:
  PtyConsole() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      setenv("DISPLAY", "", 1);
      setenv("WAYLAND_DISPLAY", "", 1);
      setenv("SDL_VIDEODRIVER", "", 1);
      execl(FGSIM_BINARY, FGSIM_BINARY, FGEN_ELF_PATH, "--uart", "pty", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~PtyConsole() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  PtyConsole(const PtyConsole&) = delete;
  PtyConsole& operator=(const PtyConsole&) = delete;

  pid_t pid() const { return pid_; }
  // The path of the "fgsim: serial console on PATH" line; empty when it did not come.
  std::string path() {
    char line[256];
    if (!out_ || !std::fgets(line, sizeof line, out_)) return "";
    const std::string text(line);
    const std::string prefix = "fgsim: serial console on ";
    if (text.rfind(prefix, 0) != 0) return "";
    return text.substr(prefix.size(), text.find('\n') - prefix.size());
  }
  // Interrupts it as Ctrl-C does; its exit code.
  int interrupt() {
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::FILE* out_ = nullptr;
};

TEST(PtyFlood, TheWriterIsHeldToTheLineRateAndMemoryStaysFlat) {
  PtyConsole fgsim;
  ASSERT_GT(fgsim.pid(), 0);
  const std::string path = fgsim.path();
  ASSERT_FALSE(path.empty());
  const int terminal = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(terminal, 0) << path;
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  cfmakeraw(&mode);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);

  // Lines of digits with line ends, as fast as the pty takes them; the echo is read and dropped.
  std::string block;
  while (block.size() < 4096) block += "1234567890123456789012345678901234567890\r";
  constexpr double kFloodSeconds = 6;
  constexpr double kSettledSeconds = 2;  // the queues are full by then
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::size_t written = 0;
  long settledKib = -1;
  char echo[4096];
  while (elapsed() < kFloodSeconds) {
    if (settledKib < 0 && elapsed() >= kSettledSeconds) settledKib = residentKib(fgsim.pid());
    pollfd ready{terminal, POLLIN | POLLOUT, 0};
    poll(&ready, 1, 10);
    if (ready.revents & POLLIN) (void)!read(terminal, echo, sizeof echo);
    if (ready.revents & POLLOUT) {
      const ssize_t n = write(terminal, block.data(), block.size());
      if (n > 0) written += static_cast<std::size_t>(n);
    }
  }
  const long endKib = residentKib(fgsim.pid());
  close(terminal);
  EXPECT_EQ(fgsim.interrupt(), 0);

  // The line carries 11,520 characters a second; beyond that only the terminal's
  // 64 KiB queue and the kernel's pty buffers take anything.
  EXPECT_LT(written, static_cast<std::size_t>(11'520 * kFloodSeconds) + 256 * 1024) << "bytes taken";
  EXPECT_GT(written, 11'520u) << "the console takes input at all";
  ASSERT_GT(settledKib, 0);
  if (kResidentMemoryTells) {
    EXPECT_LT(endKib - settledKib, 2048) << "KiB grown from " << settledKib << " KiB while flooded";
  }
}

}  // namespace
}  // namespace fgsim::test
