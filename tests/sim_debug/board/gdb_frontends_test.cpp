// build/fgsim's gdb server as front ends and debuggers meet it: Ctrl-C among
// frequent stops, sessions one after another (--gdb-keep, --run), quick
// reconnects, a client that stops reading, a second debugger, the console on
// standard output, a fault after the session, the pacing under a debugger.
// gdb-multiarch where a debugger's behaviour matters; a raw socket where the
// test plays a misbehaving client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"

namespace fgsim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string tempPath(const std::string& what) {
  return testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(::getpid()) + "_" + what;
}

// fgsim with `options` after the image, its output into a file, ended (SIGKILL) with the test.
class Fgsim {
 public:
  explicit Fgsim(std::vector<std::string> options, const std::string& input = "/dev/null")
      : output_(tempPath("fgsim.out")) {
    options.insert(options.begin(), {FGSIM_BINARY, FGEN_ELF_PATH});
    pid_ = spawn(options, output_, input);
    if (pid_ != 0) port_ = announcedPort(output_, Clock::now() + 30s);
    if (port_ == 0) ADD_FAILURE() << "fgsim did not announce its port: " << output();
  }
  ~Fgsim() {
    if (pid_ != 0 && !exit_) waitUntil(pid_, Clock::now());
  }
  Fgsim(const Fgsim&) = delete;
  Fgsim& operator=(const Fgsim&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  std::string output() const { return fileText(output_); }
  // Its exit status once it ends within `limit`; nullopt (and killed) when it does not.
  std::optional<int> exit(std::chrono::milliseconds limit) {
    exit_ = waitUntil(pid_, Clock::now() + limit);
    return exit_;
  }

 private:
  std::string output_;
  pid_t pid_ = 0;
  int port_ = 0;
  std::optional<int> exit_;
};

// gdb-multiarch in batch mode on the image, attached to `port`, then `commands`.
// `whileRuns` sees gdb's process id and its output so far every 10 ms.
struct Gdb {
  std::optional<int> exit;
  std::string output;
};
Gdb gdb(int port, const std::string& commands, const std::string& name = "gdb",
        const std::function<void(pid_t, const std::string& output)>& whileRuns = {}) {
  const std::string script = tempPath(name + ".gdb");
  const std::string out = tempPath(name + ".out");
  std::ofstream(script) << "set pagination off\nset confirm off\nset width 0\n"
                        << "define hookpost-monitor\nmaintenance flush register-cache\nend\n"
                        << "target remote 127.0.0.1:" << port << "\n"
                        << commands;
  Gdb g;
  const pid_t pid = spawn({"gdb-multiarch", "-nx", "--batch", "-x", script, FGEN_ELF_PATH}, out);
  if (pid == 0) return g;
  g.exit = waitUntil(pid, Clock::now() + 60s, [&] {
    if (whileRuns) whileRuns(pid, fileText(out));
  });
  g.output = fileText(out);
  return g;
}

// A debugger of our own on a socket, for what gdb never does (stop reading, reconnect in a loop).
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends `payload` framed; false when the socket would not take it at once.
  bool sendPacket(const std::string& payload) {
    unsigned sum = 0;
    for (const char c : payload) sum += static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", sum & 0xff);
    const std::string framed = "$" + payload + "#" + digits;
    return ::send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(framed.size());
  }
  // Bytes up to and including the first complete packet, within `limit`; "" on a close or time-out.
  std::string readPacket(std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const auto hash = got.find('#');
      if (hash != std::string::npos && got.size() >= hash + 3) return got;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return "";
  }

 private:
  int fd_;
  bool connected_ = false;
};

class GdbFrontends : public NeedsGdbMultiarch {};

TEST_F(GdbFrontends, CtrlCStopsASessionOfFrequentStopsAtOnce) {
  // The touch timer's handler runs every millisecond: gdb stops, finds the
  // condition false and resumes, so most interrupt bytes arrive while the target
  // is halted. The pause after the stop lets the watch below see gdb's line.
  Fgsim fgsim({"--headless", "--gdb", "0"});
  const std::string running = tempPath("running");
  std::filesystem::remove(running);
  std::optional<Clock::time_point> sent;
  std::optional<std::chrono::milliseconds> before;
  std::optional<std::chrono::duration<double>> took;
  const Gdb g = gdb(fgsim.port(),
                    "break TouchScreenIntHandler if 0\nshell touch " + running +
                        "\ncontinue\nshell sleep 1\ninfo symbol $pc\nmonitor stats\ndetach\n",
                    "gdb", [&](pid_t pid, const std::string& output) {
                      if (!std::filesystem::exists(running)) return;
                      if (!before) before = cpuTime(fgsim.pid());
                      // Well into the evaluations before Ctrl-C (a terminal's: SIGINT to gdb).
                      if (!sent && cpuTime(fgsim.pid()) - *before >= 500ms) {
                        ::kill(pid, SIGINT);
                        sent = Clock::now();
                      }
                      if (sent && !took && output.find("Program received signal SIGINT") != std::string::npos)
                        took = Clock::now() - *sent;
                    });
  ASSERT_TRUE(sent) << g.output;
  ASSERT_TRUE(took) << g.output << fgsim.output();
  std::printf("Ctrl-C to gdb's stop among frequent stops: %.3f s\n", took->count());
  EXPECT_LT(took->count(), 0.5);
  EXPECT_TRUE(std::regex_search(g.output, std::regex(R"(stats cycles=[1-9]\d* )"))) << g.output;
  EXPECT_NE(g.output.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << g.output;
  EXPECT_EQ(g.exit, 0);
  EXPECT_EQ(fgsim.exit(10s), 0) << fgsim.output();
}

TEST_F(GdbFrontends, KeptServerTakesTheNextDebuggerAfterADetach) {
  Fgsim fgsim({"--headless", "--gdb", "0", "--gdb-keep"});
  const Gdb first = gdb(fgsim.port(), "break homeScreen\ncontinue\ndelete\ndetach\n", "first");
  EXPECT_NE(first.output.find("Breakpoint 1, homeScreen"), std::string::npos) << first.output;
  // Detached, the board ran on: the second debugger finds it past homeScreen's first line, later in time.
  const Gdb second = gdb(fgsim.port(), "monitor stats\nkill\n", "second");
  std::smatch time;
  ASSERT_TRUE(std::regex_search(second.output, time, std::regex(R"(time_ns=(\d+))"))) << second.output;
  EXPECT_GT(std::stoll(time[1]), 0);
  EXPECT_EQ(first.exit, 0);
  EXPECT_EQ(second.exit, 0);
  // kill ends even a kept server.
  EXPECT_EQ(fgsim.exit(10s), 0) << fgsim.output();
}

TEST_F(GdbFrontends, ReconnectsRightAfterAHangUpAreServed) {
  Fgsim fgsim({"--headless", "--gdb", "0", "--gdb-keep"});
  int served = 0;
  constexpr int kTries = 200;
  for (int i = 0; i < kTries; ++i) {
    RawClient client(fgsim.port());
    if (client.connected() && client.sendPacket("?") &&
        client.readPacket(2000ms).find("$S05") != std::string::npos)
      ++served;
  }
  std::printf("quick reconnects served: %d of %d\n", served, kTries);
  EXPECT_EQ(served, kTries);
  ::kill(fgsim.pid(), SIGTERM);
  EXPECT_EQ(fgsim.exit(5s), 0) << fgsim.output();
}

// A client that sends without reading: its replies pile up until the server
// cuts it off, and fgsim still ends at once on each signal.
TEST_F(GdbFrontends, AClientThatDoesNotReadNeitherBlocksNorOutlivesASignal) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Fgsim fgsim({"--headless", "--gdb", "0"});
    RawClient client(fgsim.port());
    ASSERT_TRUE(client.connected());
    // Each reply is 2 KiB of hex; 8 MiB asked in all, far beyond what the sockets hold.
    int sent = 0;
    for (const auto until = Clock::now() + 5s; sent < 8192 && Clock::now() < until;) {
      if (client.sendPacket("m0,400")) {
        ++sent;
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    // The server went on reading and cut the client off beyond its bound.
    EXPECT_EQ(sent, 8192);
    ::kill(fgsim.pid(), signal);
    const auto start = Clock::now();
    EXPECT_EQ(fgsim.exit(2s), 0) << fgsim.output();
    EXPECT_LT(Clock::now() - start, 1s);
  }
}

TEST_F(GdbFrontends, ASecondDebuggerIsToldOneIsAttached) {
  Fgsim fgsim({"--headless", "--gdb", "0"});
  RawClient first(fgsim.port());
  ASSERT_TRUE(first.connected() && first.sendPacket("?"));
  ASSERT_NE(first.readPacket(5000ms).find("$S05"), std::string::npos);
  const Gdb second = gdb(fgsim.port(), "", "second");
  EXPECT_NE(second.output.find("E.fgsim: another debugger is attached (one at a time)"), std::string::npos)
      << second.output;
  // The first keeps its session.
  ASSERT_TRUE(first.sendPacket("g"));
  EXPECT_NE(first.readPacket(5000ms).find('$'), std::string::npos);
  ::kill(fgsim.pid(), SIGTERM);
  EXPECT_EQ(fgsim.exit(5s), 0);
}

TEST_F(GdbFrontends, ABoardStartedRunningTakesDebuggersAtAnyTime) {
  Fgsim fgsim({"--headless", "--gdb", "0", "--run"});
  std::this_thread::sleep_for(300ms);
  const std::regex time(R"(time_ns=(\d+))");
  std::smatch found;
  const Gdb first = gdb(fgsim.port(), "monitor stats\ndetach\n", "first");
  ASSERT_TRUE(std::regex_search(first.output, found, time)) << first.output;
  const long long before = std::stoll(found[1]);
  EXPECT_GT(before, 0);  // it ran before any debugger came
  std::this_thread::sleep_for(300ms);
  const Gdb second = gdb(fgsim.port(), "monitor stats\ndetach\n", "second");
  ASSERT_TRUE(std::regex_search(second.output, found, time)) << second.output;
  EXPECT_GT(std::stoll(found[1]), before);  // and on between the two
  EXPECT_EQ(first.exit, 0);
  EXPECT_EQ(second.exit, 0);
  ::kill(fgsim.pid(), SIGINT);
  EXPECT_EQ(fgsim.exit(5s), 0) << fgsim.output();
}

TEST_F(GdbFrontends, HeadlessConsoleIsStandardOutputAndInput) {
  // Standard input a pipe, written once the firmware has set its UART up.
  const std::string ready = tempPath("ready");
  const std::string fifo = tempPath("stdin");
  std::filesystem::remove(ready);
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ofstream in(fifo);
    for (const auto until = Clock::now() + 60s; !std::filesystem::exists(ready) && Clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    in << "1F7\r" << std::flush;
  });
  Fgsim fgsim({"--headless", "--gdb", "0"}, fifo);
  const Gdb g = gdb(fgsim.port(), "break homeScreen\ncontinue\ndelete\nbreak processString\nshell touch " +
                                      ready + "\ncontinue\nfinish\nprint freq\ndetach\n");
  writer.join();
  EXPECT_TRUE(std::regex_search(g.output, std::regex(R"(\$1 = 7)"))) << g.output;
  EXPECT_EQ(fgsim.exit(10s), 0);
  // The firmware's prompt and echo, on fgsim's standard output as they came.
  EXPECT_NE(fgsim.output().find("1F7"), std::string::npos) << fgsim.output();
}

TEST_F(GdbFrontends, AFaultAfterTheSessionEndsAPtyRunWithThree) {
  Fgsim fgsim({"--uart", "pty", "--gdb", "0"});
  // Detached with the stack pointer in flash: the first push after it faults.
  const Gdb g = gdb(fgsim.port(), "set $sp = 0x100\ndetach\n");
  EXPECT_EQ(g.exit, 0) << g.output;
  EXPECT_EQ(fgsim.exit(10s), 3) << fgsim.output();
  EXPECT_NE(fgsim.output().find("firmware fault: write to flash"), std::string::npos) << fgsim.output();
}

TEST_F(GdbFrontends, APtyBoardUnderADebuggerKeepsToRealTime) {
  Fgsim fgsim({"--uart", "pty", "--gdb", "0"});
  const std::string running = tempPath("running");
  std::filesystem::remove(running);
  std::optional<Clock::time_point> start;
  const Gdb g = gdb(fgsim.port(), "shell touch " + running + "\ncontinue\nmonitor stats\ndetach\n", "gdb",
                    [&](pid_t pid, const std::string&) {
                      if (!start && std::filesystem::exists(running)) start = Clock::now();
                      if (start && Clock::now() - *start >= 3s) {
                        ::kill(pid, SIGINT);
                        start = Clock::now() + 1h;
                      }
                    });
  std::smatch time;
  ASSERT_TRUE(std::regex_search(g.output, time, std::regex(R"(time_ns=(\d+))"))) << g.output;
  const double emulated = std::stod(time[1]) / 1e9;
  std::printf("emulated %.3f s in about 3 s of wall time under gdb (pty)\n", emulated);
  // Never ahead of the wall clock (it was twice as fast), and not far behind on a busy host.
  EXPECT_LT(emulated, 3.3);
  if (!kSanitizedBuild) {
    EXPECT_GT(emulated, 1.5);
  }
  ::kill(fgsim.pid(), SIGTERM);
  EXPECT_EQ(fgsim.exit(5s), 0) << fgsim.output();
}

}  // namespace
}  // namespace fgsim
