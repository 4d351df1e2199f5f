// What a firmware engineer does all day under build/fgsim --gdb with the real
// gdb-multiarch: breakpoints in the main loop that change nothing the firmware
// does, and memory that stays flat under frequent stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim_debug/board/gdb_harness.h"
#include "sim_debug/gdb_multiarch.h"

namespace fgsim {
namespace {

class GdbDailyUse : public NeedsGdbMultiarch {};

// What a run leaves behind: the settings, the console's bytes and the fault count.
struct Outcome {
  std::string settings;
  std::string uart;
  std::string faults;
};

// A free run to the first pass of main's loop, two console lines, `breaks`
// (gdb commands, possibly none) and a free run again, stopped by Ctrl-C once
// fgsim has used 500 ms of CPU in it. The inputs come at the same emulated
// moment in every run: where they land in the touch timer's period decides
// whether a command's answer comes before or after the next line's echo.
Outcome runWith(const std::string& breaks) {
  const std::string dir = freshFolder();
  // gdb makes the file just before its continue: the run that follows is the one to interrupt.
  const std::string running = dir + "running";
  const std::string commands = "tbreak grDispMain.cpp:48\ncontinue\nmonitor type \"1F7\\r2A1.5\\r\"\n" +
                               breaks + "shell touch " + running +
                               "\ncontinue\n"
                               "printf \"settings %g %g %g %g\\n\", freq, amp, freqCh2, ampCh2\n"
                               "monitor stats\ndetach\n";
  InterruptEachRun interrupt{{running}};
  const Session s = debug(commands, kTimeout, std::ref(interrupt));
  EXPECT_EQ(interrupt.interrupts(), 1u);
  EXPECT_EQ(s.gdbExit, 0);
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  Outcome outcome;
  std::smatch m;
  if (std::regex_search(s.gdbOutput, m, std::regex("settings [^\n]*"))) outcome.settings = m[0];
  // Headless under the debugger the console goes to fgsim's standard output,
  // after fgsim's own lines.
  outcome.uart = std::regex_replace(s.fgsimOutput, std::regex("fgsim: [^\n]*\n"), "");
  if (std::regex_search(s.gdbOutput, m, std::regex("faults=\\d+"))) outcome.faults = m[0];
  if (testing::Test::HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
  return outcome;
}

std::string continues(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += "continue\n";
  return text;
}

TEST_F(GdbDailyUse, BreakpointsInTheMainLoopLeaveTheRunAsWithoutThem) {
  const Outcome free = runWith("");
  EXPECT_EQ(free.settings, "settings 7 1 2 1.5");
  EXPECT_NE(free.uart.find("1F7"), std::string::npos) << free.uart;
  EXPECT_EQ(free.faults, "faults=0");
  // A touch on the home screen's button: the redraw that runs the LCD's word loop.
  const std::string touch = "monitor touch 275 217\n";
  const Outcome touched = runWith(touch);
  EXPECT_EQ(touched.faults, "faults=0");
  // Each line of main's loop, the LCD's word loop (inlined in every caller),
  // and the message queue, a prologue of which once ran twice after a delete.
  const struct {
    const char* name;
    std::string breaks;
    const Outcome& without;
  } cases[] = {
      {"main loop",
       "break grDispMain.cpp:48\nbreak grDispMain.cpp:49\nbreak grDispMain.cpp:50\n" + continues(6) +
           "delete\n",
       free},
      {"each loop line alone",
       "break grDispMain.cpp:48\n" + continues(2) + "delete\nbreak grDispMain.cpp:49\n" + continues(2) +
           "delete\nbreak grDispMain.cpp:50\n" + continues(2) + "delete\n",
       free},
      {"message queue", "break grlib::QueueTake\n" + continues(9) + "delete\n", free},
      {"a step, then the loop", "break grDispMain.cpp:50\ncontinue\nstepi\nnext\ndelete\n", free},
      {"LCD word loop", touch + "break Kentec320x240x16_SSD2119_SPI.cpp:99\n" + continues(4) + "delete\n",
       touched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome debugged = runWith(c.breaks);
    EXPECT_EQ(debugged.faults, "faults=0");
    EXPECT_EQ(debugged.settings, c.without.settings);
    EXPECT_EQ(debugged.uart, c.without.uart);
  }
}

// VmRSS of the process in kB from a "VmRSS:" line gdb's shell printed, in order.
std::vector<long> rssLines(const std::string& text) {
  std::vector<long> kb;
  const std::regex line("VmRSS:\\s+(\\d+) kB");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    kb.push_back(std::stol((*it)[1]));
  return kb;
}

// The number of stops the memory test makes after the first 100: a few
// seconds each; the 10,000-stop figures are in docs/fgsim-gdb.md.
constexpr int kManyStops = 2000;

TEST_F(GdbDailyUse, MemoryStaysFlatUnderFrequentStops) {
  // A counting condition: false until its evaluation number `limit`, so gdb
  // stops and resumes at every touch-handler entry until then.
  const auto untilEvaluation = [](int limit) {
    return "set $n = 0\nbreak TouchScreenIntHandler if ($n = $n + 1) == " + std::to_string(limit) +
           "\ncontinue\nshell grep VmRSS /proc/@FGSIM_PID@/status\ndelete\n";
  };
  const auto continuesTo = [](int times) {
    return "break TouchScreenIntHandler\ncommands\nsilent\nend\nset $i = 0\nwhile $i < " +
           std::to_string(times) +
           "\ncontinue\nset $i = $i + 1\nend\nshell grep VmRSS /proc/@FGSIM_PID@/status\ndelete\n";
  };
  // A read watchpoint on the touch interrupt's state, hit at every entry:
  // gdb takes it out, steps and puts it back before each continue.
  const auto watchHits = [](int times) {
    return "rwatch g_ui32TSState\ncommands\nsilent\nend\nset $i = 0\nwhile $i < " + std::to_string(times) +
           "\ncontinue\nset $i = $i + 1\nend\nshell grep VmRSS /proc/@FGSIM_PID@/status\ndelete\n";
  };
  const struct {
    const char* name;
    std::string commands;
  } cases[] = {
      {"false conditions", untilEvaluation(100) + untilEvaluation(kManyStops)},
      {"read watchpoint hits", watchHits(100) + watchHits(kManyStops)},
      {"continues to a breakpoint", continuesTo(100) + continuesTo(kManyStops)},
      {"dprintf", "dprintf TouchScreenIntHandler,\"touch\\n\"\n" + untilEvaluation(100) +
                      "dprintf TouchScreenIntHandler,\"touch\\n\"\n" + untilEvaluation(kManyStops)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const Session s = debug(c.commands + "monitor stats\ndetach\n");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<long> kb = rssLines(s.gdbOutput);
    ASSERT_EQ(kb.size(), 2u) << s.gdbOutput << s.fgsimOutput;
    if (!kSanitizedBuild) {
      EXPECT_LE(kb[1], kb[0] + kb[0] / 10) << "kB after 100 stops, then after " << kManyStops << " more";
    }
    EXPECT_NE(s.gdbOutput.find("faults=0"), std::string::npos) << s.gdbOutput;
    EXPECT_EQ(s.gdbExit, 0);
    EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
    std::cout << c.name << ": VmRSS " << kb[0] << " kB after 100 stops, " << kb[1] << " kB after "
              << kManyStops << " more; " << (100 + kManyStops) / seconds << " stops/s\n";
  }
}

}  // namespace
}  // namespace fgsim

namespace fgsim {
namespace {

TEST_F(GdbDailyUse, WhatIdesSendAtLaunch) {
  const Session s = debug(R"(info mem
monitor help
monitor halt
monitor reset halt
info symbol $pc
monitor reset init
info symbol $pc
monitor reset bogus
printf "after the failed monitor command\n"
detach
)");
  expectInOrder(s.gdbOutput, {
                                 R"(0\s+y\s+0x00000000 0x00040000 flash blocksize 0x400 nocache\s*)",
                                 R"(1\s+y\s+0x20000000 0x20008000 rw nocache\s*)",
                                 R"(2\s+y\s+0x40000000 0x40100000 rw nocache\s*)",
                                 R"(3\s+y\s+0xe000e000 0xe000f000 rw nocache\s*)",
                                 "monitor commands:",
                                 R"(\s+reset, reset halt, reset init\s.*)",
                                 R"(\s+uart\s.*)",
                                 R"(\s+pixel X Y\s.*)",
                                 R"(\s+peek SYMBOL .*)",
                                 R"(\s+trace FILE.vcd .*)",
                                 R"(\s+reverse on\|off\s.*)",
                                 "target halted",
                                 "ResetISR in section .text",
                                 "ResetISR in section .text",
                                 "unknown monitor command 'reset bogus' .*",
                             });
  // The batch stops at the error gdb reports for the E packet.
  EXPECT_EQ(s.gdbOutput.find("after the failed monitor command"), std::string::npos) << s.gdbOutput;
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
}

TEST_F(GdbDailyUse, AVectorTableTheDebuggerMovedOutOfMemoryIsTheFirmwaresFault) {
  const Session s = debug(R"(break homeScreen
continue
delete
set *(unsigned*)0xE000ED08 = 0x60000000
continue
info symbol $pc
monitor stats
detach
)");
  expectInOrder(s.gdbOutput,
                {
                    R"(.*vector fetch for exception \d+ from 0x600000.. outside flash and SRAM .*)",
                    R"(Program received signal SIGSEGV, Segmentation fault\.)",
                    R"(stats .* faults=1 .*)",
                    R"(\[Inferior 1 \(Remote target\) detached\])",
                });
  EXPECT_NE(s.fgsimExit, 1) << s.fgsimOutput;
  EXPECT_EQ(s.fgsimOutput.find("no memory at"), std::string::npos) << s.fgsimOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
}

TEST_F(GdbDailyUse, AFaultStopsAtTheRefusedInstructionWithTheRegistersBeforeIt) {
  // laterLoadInBlock's load is the block's seventh instruction; r1 + 8 is unmapped.
  const Session s = debug(R"(continue
x/i $pc
printf "pc=%#x r1=%#x\n", $pc, $r1
bt
detach
)",
                          kTimeout, {}, {}, std::string(TEST_IMAGE_DIR) + "/fault_block_load.elf");
  expectInOrder(s.gdbOutput, {
                                 R"(fgsim: firmware fault: read from unmapped 0x60000000 \(4 bytes\))",
                                 R"(  fault   BusFault escalated to HardFault .*BFAR 0x60000000)",
                                 R"(Program received signal SIGSEGV, Segmentation fault\.)",
                                 R"(=> 0xa0 <laterLoadInBlock\+12>:\s+ldr\s+r3, \[r1, #8\].*)",
                                 "pc=0xa0 r1=0x5ffffff8",
                                 R"(#0  0x000000a0 in laterLoadInBlock \(\))",
                             });
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
}

TEST_F(GdbDailyUse, ASemihostingExitIsTheInferiorsExit) {
  // semihosting_2: SYS_EXIT_EXTENDED with status 42 (gdb prints it in octal).
  const Session s = debug("continue\n", kTimeout, {}, {}, std::string(TEST_IMAGE_DIR) + "/semihosting_2.elf");
  expectInOrder(s.gdbOutput, {R"(\[Inferior 1 \(Remote target\) exited with code 052\])"});
  EXPECT_EQ(s.gdbOutput.find("SIGSEGV"), std::string::npos) << s.gdbOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
}

TEST_F(GdbDailyUse, AMonitorCommandThatFailsIsAnError) {
  // Each in its own batch: gdb stops a batch at the first error.
  for (const char* command : {"monitor peek nosuch u8", "monitor assert peek freq f32 == 12345",
                              "monitor bogus", "monitor run 5"}) {
    SCOPED_TRACE(command);
    const Session s = debug(std::string(command) + "\nprintf \"after it\\n\"\ndetach\n");
    EXPECT_EQ(s.gdbOutput.find("after it"), std::string::npos) << s.gdbOutput;
    EXPECT_NE(s.gdbOutput.find("Protocol error with Rcmd"), std::string::npos) << s.gdbOutput;
  }
  const Session s = debug("monitor peek freq f32\nprintf \"after it\\n\"\ndetach\n");
  expectInOrder(s.gdbOutput, {"peek freq .*", "after it"});
}

}  // namespace
}  // namespace fgsim

namespace fgsim {
namespace {

TEST_F(GdbDailyUse, LoadProgramsTheFlashAndCompareSectionsMatches) {
  const char* kCompared[] = {
      R"(Section \.text, range 0x0 -- 0x[0-9a-f]+: matched\.)",
      R"(Section \.data, range 0x[0-9a-f]+ -- 0x[0-9a-f]+: matched\.)",
  };
  {
    const Session s = debug("load\ncompare-sections\ninfo symbol $pc\ndetach\n");
    expectInOrder(s.gdbOutput, {R"(Loading section \.text, size 0x[0-9a-f]+ lma 0x0)",
                                R"(Loading section \.data, size 0x[0-9a-f]+ lma 0x[0-9a-f]+)",
                                "Start address .*", kCompared[0], kCompared[1], "ResetISR in section .text"});
    if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
  }
  // The same image with freq's initial value (in .data, copied from flash at start-up) 1234.0f.
  const std::string dir = freshFolder();
  const std::string data = dir + "data.bin";
  const std::string changed = dir + "changed.elf";
  // An output file named: without one, objcopy rewrites its input.
  ASSERT_EQ(std::system(("arm-none-eabi-objcopy --dump-section .data=" + data + " " FGEN_ELF_PATH " " + dir +
                         "copy.elf")
                            .c_str()),
            0);
  {
    std::fstream bytes(data, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(0x10);  // freq at 0x20000010, .data from 0x20000000
    const unsigned char value[] = {0x00, 0x40, 0x9a, 0x44};
    bytes.write(reinterpret_cast<const char*>(value), sizeof value);
  }
  ASSERT_EQ(
      std::system(
          ("arm-none-eabi-objcopy --update-section .data=" + data + " " FGEN_ELF_PATH " " + changed).c_str()),
      0);
  const Session s = debug(R"(compare-sections
load
compare-sections
break homeScreen
continue
print freq
monitor reset halt
compare-sections
detach
)",
                          kTimeout, {}, {}, FGEN_ELF_PATH, changed);
  expectInOrder(s.gdbOutput, {
                                 R"(Section \.data, range .*: MIS-MATCHED!)",
                                 R"(Loading section \.data, .*)",
                                 kCompared[0],
                                 kCompared[1],
                                 R"(Breakpoint 1, .*homeScreen.*)",
                                 R"(\$1 = 1234)",
                                 kCompared[0],
                                 kCompared[1],
                             });
  EXPECT_EQ(s.fgsimExit, 0) << s.fgsimOutput;
  if (HasFailure()) std::cout << "gdb-multiarch said:\n" << s.gdbOutput;
}

}  // namespace
}  // namespace fgsim
