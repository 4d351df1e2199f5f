// build/fgsim --headless --gdb 0 driven by the real gdb-multiarch in batch
// mode against the firmware image, as a developer would use it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"

namespace fgsim {
namespace {

class GdbSession : public NeedsGdbMultiarch {};

// A single script takes one fgsim run through breakpoints, stepping, typed input, watchpoints, a
// touch and a reset. Later commands depend on where earlier ones stopped, so inserting or moving
// one can change the expected lines after it.
TEST_F(GdbSession, BreaksWatchesStepsAndResetsTheFirmware) {
  const std::string screenshot = testing::TempDir() + "gdb_home.png";
  // The test temporary folder can still hold the image of an earlier run, which would satisfy the
  // PNG check below.
  std::filesystem::remove(screenshot);
  // In a raw string the \r and \n stay as two characters each, leaving their interpretation to the
  // receiver of the command. Input is typed before `continue`, while the firmware is stopped, so
  // the run that follows is the one that meets it.
  std::string commands = R"(info symbol $pc
break homeScreen
continue
next
next
step
finish
monitor screenshot @SHOT@
delete
break UART0_Handler
monitor type "1F7\r"
continue
x/xb 0x4000C000
delete
break processString
continue
finish
printf "line=%s\n", input_str
print freq
delete
watch ampCh2
monitor type "2A1.5\r"
continue
delete
awatch *(int*)0x4000A008
monitor touch 275 217
continue
bt
delete
set $before = $pc
stepi
printf "stepi advanced %d\n", $pc - $before
monitor reset
info symbol $pc
monitor stats
detach
)";
  commands.replace(commands.find("@SHOT@"), 6, screenshot);
  // The screenshot path lies in the folder given as --output-dir, outside which the monitor
  // command may not write.
  const Session s = debug(commands, kTimeout, {}, {"--output-dir", testing::TempDir()});
  // gdb does not reuse numbers after `delete`, so the breakpoints and watchpoints count from 1 to
  // 5 across the script; adding one shifts those after it. `$1` is the first value in gdb's
  // history, which `print` fills and `printf` does not. A Thumb instruction is 2 or 4 bytes long,
  // hence [24] for the stepi.
  expectInOrder(s.gdbOutput, {
                                 "ResetISR in section .text",
                                 R"(Breakpoint 1, homeScreen \(\) at .*)",
                                 // The optimised code's line order.
                                 R"(73\t  addButtons\(kBuildOrder\);)",
                                 R"(72\t  clr_scrn_total\(\);)",
                                 R"(clr_scrn_total \(\) at .*screen_helpers\.cpp:\d+)",
                                 // Back after the whole screen clear.
                                 R"((0x[0-9a-f]+ in )?homeScreen \(\) at .*homeScreen\.cpp:\d+)",
                                 R"(Breakpoint 2, UART0_Handler \(\) at .*)",
                                 // The debugger's read of DR took nothing from the receive FIFO.
                                 R"(0x4000c000:\t0x31)",
                                 R"(Breakpoint 3, processString \(temp=0x[0-9a-f]+ .*\) at .*)",
                                 R"(main \(\) at .*grDispMain\.cpp:\d+)",
                                 // The line the firmware took: whole, the debugger's read of DR took nothing.
                                 "line=1F7",
                                 R"(\$1 = 7)",
                                 R"(Hardware watchpoint 4: ampCh2)",
                                 "Old value = 1",
                                 "New value = 1.5",
                                 R"(Hardware access \(read/write\) watchpoint 5: \*\(int\*\)0x4000A008)",
                                 // The touch's redraw, not an idle screen, reached the LCD bus.
                                 R"(#\d+ +(0x[0-9a-f]+ in )?WidgetMessageQueueProcess \(\) .*)",
                                 "stepi advanced [24]",
                                 "ResetISR in section .text",
                                 // A fresh chip: time and counts restart.
                                 R"(stats cycles=0 .* time_ns=0)",
                                 R"(\[Inferior 1 \(Remote target\) detached\])",
                             });
  std::ifstream shot(screenshot, std::ios::binary);
  // Zeroed so that a file that is missing or cannot be read compares unequal to the PNG signature,
  // whose first four bytes are 0x89 and the letters PNG.
  char magic[4] = {};
  shot.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic, 4), "\x89PNG") << screenshot;
  // Comparing the optional with 0 also fails on nullopt (killed at the deadline) and on -1 (ended
  // by a signal).
  EXPECT_EQ(s.gdbExit, 0);
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput << "\nfgsim said:\n" << s.fgsimOutput;
}

TEST_F(GdbSession, CtrlCInterruptsTheRunningFirmwareTwice) {
  const std::string dir = testing::TempDir();
  // gdb makes each file just before its continue: the run that follows is the one to interrupt.
  const std::string running[2] = {dir + "gdb_ctrlc_first", dir + "gdb_ctrlc_second"};
  // A file left from an earlier run would start the CPU measurement before the matching
  // `continue`, and the SIGINT could then reach gdb at the wrong moment.
  for (const std::string& path : running) std::filesystem::remove(path);
  std::string commands = R"(shell touch @FIRST@
continue
info symbol $pc
printf "pc in flash: %d\n", $pc < 0x40000
shell touch @SECOND@
continue
p $pc
monitor stats
detach
)";
  commands.replace(commands.find("@FIRST@"), 7, running[0]);
  commands.replace(commands.find("@SECOND@"), 8, running[1]);
  InterruptEachRun interrupt{{running[0], running[1]}};
  // std::function copies what it is given; std::ref makes the calls act on this object, so that
  // interrupts() below sees the count. If an interrupt never came, gdb would stay in `continue`
  // until the 60 seconds are over and be killed.
  const Session s = debug(commands, std::chrono::seconds(60), std::ref(interrupt));
  EXPECT_EQ(interrupt.interrupts(), 2u);
  // Each SIGINT line must be followed by output from the commands after its own `continue`, which
  // shows that the script went on after both stops. The comparison with 0x40000 prints 1 when
  // true.
  expectInOrder(s.gdbOutput,
                {
                    R"(Program received signal SIGINT, Interrupt\.)",
                    R"(\S.* in section \.text)",  // wherever the host's speed lets it stop, templates too
                    "pc in flash: 1",
                    R"(Program received signal SIGINT, Interrupt\.)",
                    R"(\$1 = \(void \(\*\)\((void)?\)\) 0x[0-9a-f]+ <\S.*>)",
                    R"(stats cycles=[1-9]\d* .*)",
                    R"(\[Inferior 1 \(Remote target\) detached\])",
                });
  EXPECT_EQ(s.gdbExit, 0);
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput << "\nfgsim said:\n" << s.fgsimOutput;
}

// Needs no gdb, so it does not use the fixture. The test holds a listening socket on a loopback
// port while fgsim is told to use the same one.
TEST(GdbPort, InUseIsAClearErrorAndExitCodeOne) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  // The zeroed address left the port at 0, so bind chose a free one. Reading it back gives the
  // number to pass on, with no fixed port that another program might hold.
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string output = testing::TempDir() + "fgsim_port_in_use.out";
  const pid_t fgsim = spawn({FGSIM_BINARY, FGEN_ELF_PATH, "--headless", "--gdb", port}, output);
  // Must stop the test here: a pid of 0 means the caller's own process group to kill(), so
  // waitUntil() could end the test program itself at its deadline.
  ASSERT_NE(fgsim, 0);
  // The exit code must be exactly 1; a run that is still listening after 30 seconds gives nullopt
  // and fails as well.
  EXPECT_EQ(waitUntil(fgsim, std::chrono::steady_clock::now() + std::chrono::seconds(30)), 1);
  EXPECT_NE(fileText(output).find("cannot listen on localhost:" + port + ": Address already in use"),
            std::string::npos)
      << fileText(output);
  ::close(taken);
}

}  // namespace
}  // namespace fgsim
