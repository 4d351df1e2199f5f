// fgsim's command line: each misuse is refused with its reason and its
// documented exit code, a display that cannot be opened ends the program at
// once, and the real-time console run is paced without spinning.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fgsim_run.h"

namespace fgsim::test {
namespace {

const std::string kElf = FGEN_ELF_PATH;
// The window's display is chosen only by these variables; each case sets all three.
const std::string kNoDisplay = "DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=";

struct Invocation {
  const char* name;
  std::string arguments;
  std::string environment;
  std::string input;
  int exitCode;
  std::string says;  // found in standard error, or standard output for exit 0
};

void PrintTo(const Invocation& invocation, std::ostream* out) { *out << invocation.name; }

class CommandLine : public testing::TestWithParam<Invocation> {};

TEST_P(CommandLine, ExitsWithItsCodeSayingWhy) {
  const Invocation& c = GetParam();
  const FgsimRun run = runFgsim(c.arguments, c.input, c.environment);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  const std::string& said = c.exitCode == 0 ? run.out : run.err;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  EXPECT_LT(run.seconds, 2.0) << "refused at once";
}

INSTANTIATE_TEST_SUITE_P(
    Fgsim, CommandLine,
    testing::Values(
        Invocation{"version", "--version", "", "", 0, "fgsim 1.0.0 (Unicorn 2."},
        Invocation{"help_lists_script_commands", "--help", "", "", 0, "screenshot FILE.png [SCALE]"},
        Invocation{"help_lists_exit_codes", "--help", "", "", 0, "4 internal error of fgsim"},
        Invocation{"scale_not_a_number", kElf + " --scale abc", kNoDisplay, "", 2,
                   "--scale 'abc' is not a whole number"},
        Invocation{"scale_with_trailing_letters", kElf + " --scale 2x", kNoDisplay, "", 2,
                   "--scale '2x' is not a whole number"},
        Invocation{"scale_out_of_range", kElf + " --scale 9", kNoDisplay, "", 2, "--scale 9 outside 1..8"},
        Invocation{"scale_without_window", kElf + " --headless --scale 4 --script -", "", "", 2,
                   "--headless has no window"},
        Invocation{"pty_with_headless", kElf + " --headless --uart pty --script -", "", "", 2,
                   "--uart pty is for real-time runs"},
        Invocation{"two_images", kElf + " " + kElf + " --headless --script -", "", "", 2, "two images given"},
        Invocation{"unknown_option", "--fast", "", "", 2, "unknown option '--fast'"},
        Invocation{"script_is_a_directory", kElf + " --headless --script /", "", "", 1,
                   "/: is a directory, not a script"},
        Invocation{"image_is_a_directory", "/ --headless --script -", "", "", 1,
                   "/: is a directory, not an image"},
        Invocation{"image_is_a_device", "/dev/zero --headless --script -", "", "", 1,
                   "/dev/zero: is a character device, not an image"},
        Invocation{"missing_image", "/no/such.elf --headless --script -", "", "", 1,
                   "cannot open firmware image"},
        Invocation{"relocatable_object", std::string(FGEN_MODULES_DIR) + "/logo.o --headless --script -", "",
                   "", 1, "a relocatable object, not a linked firmware image"},
        Invocation{"peek_without_memory", kElf + " --headless --script -", "",
                   "run 1\npeek __ram_end__ u32\n", 2,
                   "<stdin>:2: peek '__ram_end__': no memory at 0x20008000"},
        Invocation{"trace_selection_names_nothing",
                   kElf + " --headless --script - --trace " + testing::TempDir() +
                       "/cli.vcd --trace-signals ssi2,nosuch",
                   "", "", 2, "trace: 'nosuch' names no signal"},
        Invocation{"trace_limit_zero",
                   kElf + " --headless --script - --trace " + testing::TempDir() + "/cli.vcd --trace-limit 0",
                   "", "", 2, "--trace-limit 0 outside 1..1048576"},
        Invocation{"trace_file_unwritable", kElf + " --headless --script - --trace /no/such/dir/t.vcd", "",
                   "", 1, "/no/such/dir/t.vcd: cannot write the trace"},
        Invocation{"trace_signals_without_trace", kElf + " --headless --script - --trace-signals ssi2", "",
                   "", 2, "--trace-signals selects for --trace FILE.vcd"},
        Invocation{"no_display", kElf, kNoDisplay, "", 1, "no display for the window"},
        Invocation{"display_without_server", kElf, "DISPLAY=:99 WAYLAND_DISPLAY= SDL_VIDEODRIVER=", "", 1,
                   "cannot open the display (DISPLAY=:99"},
        Invocation{"video_driver_unknown", kElf, "DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=bogus", "", 1,
                   "SDL_VIDEODRIVER=bogus"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Image, LinkedForOtherMemoryIsRefusedAtLoad) {
  std::ifstream in(kElf, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), sizeof(Elf32_Ehdr));
  Elf32_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  ASSERT_GE(header.e_phnum, 2);
  // The second segment (the initial values of .data) loaded where this chip has no memory.
  const std::uint32_t elsewhere = 0x30000000;
  std::memcpy(&image[header.e_phoff + header.e_phentsize + offsetof(Elf32_Phdr, p_paddr)], &elsewhere,
              sizeof elsewhere);
  const std::string path = testing::TempDir() + "other_memory.elf";
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  const FgsimRun run = runFgsim(path + " --headless --script -", "run 1\n");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("segment at 0x30000000 outside flash and SRAM"), std::string::npos) << run.err;
}

TEST(Image, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path = testing::TempDir() + "image_fifo_" + std::to_string(getpid());
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  const FgsimRun run = runFgsim(path + " --headless --script -", "run 1\n");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(path + ": is a FIFO, not an image"), std::string::npos) << run.err;
  EXPECT_LT(run.seconds, 2.0);
  unlink(path.c_str());
}

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(RealTime, ConsoleRunIsPacedAndSleepsWhileAhead) {
  // Through the boot (3.1 s of drawing) and a second of the idle home screen.
  const double cpuBefore = childCpuSeconds();
#ifdef __SANITIZE_ADDRESS__
  // Sanitized and among many tests, fgsim may take seconds to reach its loop,
  // where Ctrl-C becomes an orderly end.
  const std::string seconds = "8";
#else
  const std::string seconds = "4";
#endif
  const FgsimRun run =
      runFgsim(kElf + " --uart pty & sleep " + seconds + "; kill -INT $!; wait $!", "", kNoDisplay);
  [[maybe_unused]] const double cpu = childCpuSeconds() - cpuBefore;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("fgsim: serial console on /dev/pts/"), std::string::npos) << run.out;
  double emulated = 0;
  double wall = 0;
  double slipped = 0;
  ASSERT_EQ(std::sscanf(run.err.c_str(), "fgsim: %lf s emulated in %lf s of wall time (%lf s slipped",
                        &emulated, &wall, &slipped),
            3)
      << run.err;
  EXPECT_GT(wall, 3.5);
  // Never more than the 1 ms lead ahead; behind by at most the 200 ms a busy host may take before time slips.
  EXPECT_LT(emulated, wall - slipped + 0.002);
  EXPECT_GT(emulated, wall - slipped - 0.25);
  // Chasing the clock takes a whole core; the board's work takes about a tenth
  // (under AddressSanitizer, make sanitize, several times that: no bound there).
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(cpu, 0.5 * run.seconds) << cpu << " s of CPU in " << run.seconds << " s";
#endif
}

TEST(RealTime, PtyPathIsASymlinkWhileFgsimRuns) {
  // The terminal's configuration names the link; it points at the pty while
  // fgsim runs, and goes with it. A plain file there is never replaced.
  const std::string link = testing::TempDir() + "fgsim_console_" + std::to_string(::getpid());
  std::remove(link.c_str());
  const FgsimRun run = runFgsim(kElf + " --uart pty:" + link + " & sleep 1; readlink " + link +
                                    " >&2; kill -TERM $!; wait $!; status=$?; test -e " + link +
                                    " && echo still there >&2; exit $status",
                                "", kNoDisplay);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("fgsim: serial console on " + link), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("/dev/pts/"), std::string::npos) << "the link did not name a pty: " << run.err;
  EXPECT_EQ(run.err.find("still there"), std::string::npos) << run.err;

  { std::ofstream(link) << "mine\n"; }
  const FgsimRun refused = runFgsim(kElf + " --uart pty:" + link, "", kNoDisplay);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  std::ifstream kept(link);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "mine");
  std::remove(link.c_str());
}

}  // namespace
}  // namespace fgsim::test
