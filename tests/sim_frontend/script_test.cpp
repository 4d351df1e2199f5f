// The headless script runner as users meet it: fgsim's exit codes, answers
// and messages, on sim_core's purpose-written images and the firmware; the
// checks a CI job builds on (expect, expect-not, assert, until, semihosting's
// exit); the bounds on its inputs; the runner as the debugger's monitor.
#include "frontend/script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "fgsim_run.h"
#include "frontend/escape.h"
#include "frontend/panel_image.h"
#include "frontend/whole_number.h"
#include "sim_support/command_output.h"

namespace fgsim {
namespace {

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Writes `script` to a file, runs fgsim on it through the shell and reads both output files back
// before returning. The files are named after the running test alone, so a second call in one test
// overwrites those of the first. Messages name the script by its path, which is why the expected
// texts below start at ".fgs:" and leave the directory out.
Outcome runScript(const std::string& imageName, const std::string& script) {
  const std::string dir = testing::TempDir();
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  // For a table row, ExitTwoNamingTheLine/nul_byte becomes ExitTwoNamingTheLine_nul_byte: each row
  // gets its own files, and no directory has to exist for it.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string scriptPath = dir + name + ".fgs";
  std::ofstream(scriptPath) << script;
  // A test image by name, or the firmware by its path.
  const std::string image = imageName.find('/') == std::string::npos
                                ? std::string(TEST_IMAGE_DIR) + "/" + imageName + ".elf"
                                : imageName;
  const std::string command = std::string(FGSIM_BINARY) + " " + image + " --headless --script " + scriptPath +
                              " >" + dir + name + ".out 2>" + dir + name + ".err";
  const int status = std::system(command.c_str());
  // -1 stands for a shell that did not exit normally; no expected exit code here has that value.
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir + name + ".out"),
                 fileText(dir + name + ".err")};
}

// Comment and blank lines and `run` answer nothing, so the first line of output already belongs to
// the first `peek`. The answers are read in script order, one getline for each.
TEST(Script, AnswersOneLinePerAskingCommand) {
  const Outcome o = runScript("nesting",
                              "# boot the image\n"
                              "run 0.5\n"
                              "\n"
                              "peek count u32\n"
                              "peek order char\n"
                              "peek lrLow i32\n"
                              "peek lrLow u16\n"
                              "stats\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "peek count 6");
  std::getline(lines, line);
  EXPECT_EQ(line, "peek order \"ABaCCD\"");
  std::getline(lines, line);
  EXPECT_EQ(line, "peek lrLow -7");
  std::getline(lines, line);
  // The type decides how the same bytes are read: -7 is 0xfffffff9, and its low 16 bits, 0xfff9,
  // are 65529 without a sign.
  EXPECT_EQ(line, "peek lrLow 65529");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("stats cycles=", 0), 0u) << line;
  // The blank before each name ties it to the start of a field. Counts that depend on the image's
  // code are checked by name only, the others with their value.
  for (const char* key : {" instructions=", " stack_peak=", " spi_words=0", " ssi_busy_cycles=0",
                          " uart_tx_bytes=0", " faults=0", " irq_irqLow=1", " irq_irqEqual=2"})
    EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
  EXPECT_FALSE(std::getline(lines, line)) << "extra output: " << line;
}

struct BadLine {
  const char* name;
  std::string script;
  std::string message;  // after "<script>:<line>: "
};

// GoogleTest prints a parameter through this function, so a failing row shows its name instead of
// the bytes of the struct.
void PrintTo(const BadLine& line, std::ostream* out) { *out << line.name; }

class BadLines : public testing::TestWithParam<BadLine> {};

// Only the error text and the code are checked here, so a row may have valid lines ahead of the
// bad one, and their output does not matter.
TEST_P(BadLines, ExitTwoNamingTheLine) {
  const Outcome o = runScript("nesting", GetParam().script);
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find(GetParam().message), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadLines,
    testing::Values(
        BadLine{"unknown_command", "run 1\nstats\njump 3\n", ".fgs:3: unknown command 'jump'"},
        BadLine{"bad_time", "run 1.2.3\n", ".fgs:1: '1.2.3' is not a time"},
        BadLine{"x_off_screen", "run 1\ntouch 320 10\n", ".fgs:2: X 320 outside 0..319"},
        BadLine{"unknown_symbol", "peek noSuchThing u32\n", ".fgs:1: unknown symbol 'noSuchThing'"},
        BadLine{"unknown_type", "peek count u64\n", ".fgs:1: unknown type 'u64'"},
        BadLine{"unquoted_text", "type hello\n", ".fgs:1: text must be written in double quotes"},
        BadLine{"bad_escape", "type \"a\\q\"\n", ".fgs:1: unknown escape '\\q'"},
        BadLine{"short_hex", "type \"\\x4\"\n", ".fgs:1: \\x needs two hex digits"},
        BadLine{"missing_argument", "\n\npixel 3\n", ".fgs:3: usage: pixel X Y"},
        BadLine{"nul_byte", std::string("run 1\nru\0n 2\n", 12), ".fgs:2: NUL byte at column 3"},
        BadLine{"long_word_quoted_in_part", "run 1\n" + std::string(500, 'y') + "\n",
                ".fgs:2: unknown command '" + std::string(40, 'y') + "...'\n"},
        BadLine{"line_too_long", std::string(5000, 'x') + "\nrun 1\n", ".fgs:1: line longer than 4096 bytes"},
        BadLine{"run_beyond_limit", "run 1000000000\n",
                ".fgs:1: '1000000000' is not a time in milliseconds (0 to 999999999.999999999, at most 9 "
                "decimals)"},
        BadLine{"screenshot_to_full_disk", "run 1\nscreenshot /dev/full\n",
                ".fgs:2: /dev/full: cannot write PNG: No space left on device"},
        BadLine{"back_reference", "expect \"(a)\\1\"\n",
                ".fgs:1: back-references (\\1 .. \\9) are not taken"},
        BadLine{"bad_pattern", "expect \"a(\"\n", ".fgs:1: bad regular expression: "},
        BadLine{"nul_in_pattern", "expect \"a\\x00\"\n", ".fgs:1: a pattern cannot hold a NUL byte"},
        BadLine{"unquoted_pattern", "expect-not ab 5\n", ".fgs:1: text must be written in double quotes"},
        BadLine{"assert_without_kind", "assert count u32 == 6\n",
                ".fgs:1: usage: assert peek SYMBOL TYPE OP VALUE or assert pixel X Y OP VALUE"},
        BadLine{"assert_unknown_comparison", "assert peek count u32 =< 6\n",
                ".fgs:1: unknown comparison '=<' (== != < <= > >=)"},
        BadLine{"pixel_has_no_order", "assert pixel 1 1 < 0x0000\n",
                ".fgs:1: unknown comparison '<' (== !=)"},
        BadLine{"text_has_no_order", "assert peek order char > \"A\"\n",
                ".fgs:1: unknown comparison '>' (== !=)"},
        BadLine{"pixel_value_digits", "assert pixel 1 1 == 0x12345\n",
                ".fgs:1: pixel value '0x12345' is neither 0xhhhh (RGB565) nor 0xRRGGBB"},
        BadLine{"value_outside_type", "assert peek count u8 == 256\n", ".fgs:1: VALUE 256 outside 0..255"},
        BadLine{"value_not_a_number", "assert peek count f32 == 1.5x\n",
                ".fgs:1: VALUE '1.5x' is not a number"},
        BadLine{"text_value_unquoted", "assert peek order char == ABaCCD\n",
                ".fgs:1: text must be written in double quotes"},
        BadLine{"hex_coordinate_outside", "pixel 0x140 0\n", ".fgs:1: X 0x140 outside 0..319"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, FaultExitsThreeWithTheReport) {
  const Outcome o = runScript("fault_flash", "run 1\nstats\n");
  EXPECT_EQ(o.exitCode, 3);
  EXPECT_NE(o.err.find(".fgs:1: firmware faulted"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("write to flash"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "") << "stops at the faulting line";
}

TEST(Script, RunsAddUpToTheirSum) {
  // Each run ends at the first block boundary past its target; the next must
  // count from the script's own time, not from there.
  std::string script;
  // 2000 runs of 0.01 ms make 20 ms, or 20'000'000 ns. If each run started from where the last one
  // really stopped, an overshoot of only 1 ns a run would add up to 2000 ns and break the 1000 ns
  // bound below.
  for (int i = 0; i < 2000; ++i) script += "run 0.01\n";
  const Outcome o = runScript("delay", script + "stats\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const auto at = o.out.find(" time_ns=");
  ASSERT_NE(at, std::string::npos) << o.out;
  // The 9 skips " time_ns=" itself; stoull then stops at the first character that is not a digit.
  const unsigned long long ns = std::stoull(o.out.substr(at + 9));
  EXPECT_GE(ns, 20'000'000u);
  EXPECT_LT(ns, 20'000'000u + 1'000u) << "2000 x 10 us end within a microsecond of 20 ms";
}

// Times are whole picoseconds, so nine decimals of a millisecond are the finest that can be held:
// 0.000000001 ms is 1 ps, and a tenth decimal is refused rather than rounded. A point needs digits
// after it, but none before it: ".5" is taken and "1." is not.
TEST(Script, MillisecondsParseExactly) {
  EXPECT_EQ(parseMillis("2000"), fromMillis(2000));
  EXPECT_EQ(parseMillis("0.000000001"), 1u);
  EXPECT_EQ(parseMillis(".5"), fromMicros(500));
  EXPECT_EQ(parseMillis("1500.25"), fromMillis(1500) + fromMicros(250));
  for (const char* bad : {"", ".", "1.", "-1", "1e3", "0.0000000001", "12a"})
    EXPECT_THROW(parseMillis(bad), std::invalid_argument) << bad;
}

// Every exit code a script can end with, in one table: the checks that hold
// (0), each check that does not (its own code, the line and why, nothing run
// after it) and the program's own semihosting exit.
struct Ending {
  const char* name;
  std::string image;  // a test image's name or the firmware's path
  std::string script;
  int exitCode;
  std::string err;  // found in standard error ("" : none expected)
  std::string out;  // standard output, exactly
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class Endings : public testing::TestWithParam<Ending> {};

// Standard output is compared as a whole, so a command that ran after the ending line would show
// up as extra text. This is why many rows close with a `stats` that must not answer.
TEST_P(Endings, ExitWithTheirCodeNamingTheLine) {
  const Ending& c = GetParam();
  const Outcome o = runScript(c.image, c.script);
  EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
  // An empty string is found in every text, so a row that expects no error needs a comparison of
  // its own.
  if (c.err.empty())
    EXPECT_EQ(o.err, "");
  else
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  // The firmware's own times change with every change of the image: named T here.
  EXPECT_EQ(std::regex_replace(o.out, std::regex("reached at [0-9.]+ ms"), "reached at T ms"), c.out);
}

// runScript takes a name with a '/' in it as a path, and this one relies on that.
const std::string kFirmware = FGEN_ELF_PATH;
const std::string kBooted = "until homeScreen 5000\n";
const std::string kBootedAnswer = "until homeScreen reached at T ms\n";

// The 24-bit spelling of the pixel that the rows give as 0xb104. It comes from the frontend's own
// conversion, so the expected text follows that conversion instead of repeating its digits.
std::string homePixel() {
  const Rgb c = toRgb(0xb104, true);
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// Each failed check has its own code: 5 for expect, 6 for expect-not, 7 for assert, 8 for until. A
// match uses up the input through its end: typing 1F5 brings "1F5\r\n\r1F5\n", and after expect
// "F" the `uart` command still gives "5\r\n\r1F5\n". f32_compared_as_f32 needs VALUE rounded to
// f32 first, because 0.1 as a float differs from 0.1 as a double. A semihosting exit passes the
// firmware's status on as fgsim's code, and status 0 also ends the script before `stats`.
INSTANTIATE_TEST_SUITE_P(
    Script, Endings,
    testing::Values(
        // The console echoes "1F5\r\n", then answers "\r1F5\n" once the main loop takes the line.
        Ending{"expect_takes_through_its_match", kFirmware,
               kBooted + "type \"1F5\\r\"\nexpect \"1F\" 100\nexpect-not \"^5\" 0\nexpect \"5\\r$\" 0\n"
                         "expect \"\\r1F[0-9]\\n\" 2000\nuart\nassert peek freq f32 == 5\n",
               0, "", kBootedAnswer + "uart \"\"\n"},
        Ending{"uart_gives_what_follows_the_match", kFirmware,
               kBooted + "type \"1F5\\r\"\nexpect \"F\"\nrun 1000\nuart\n", 0, "",
               kBootedAnswer + "uart \"5\\r\\n\\r1F5\\n\"\n"},
        Ending{"expect_missed", kFirmware, kBooted + "type \"1F5\\r\"\nexpect \"1F6\" 50\nstats\n", 5,
               ".fgs:3: expect \"1F6\" not received within 50 ms; received since the last match: \"1F5\\r\\n",
               kBootedAnswer},
        Ending{"expect_not_quiet", kFirmware, "run 100\nexpect-not \".\" 20\nuart\n", 0, "", "uart \"\"\n"},
        Ending{"expect_not_seen", kFirmware, kBooted + "type \"1F5\\r\"\nexpect-not \"F5\" 10\nstats\n", 6,
               ".fgs:3: expect-not \"F5\" received by ", kBootedAnswer},
        Ending{"asserts_hold", "nesting",
               "run 0.5\nassert peek count u32 == 6\nassert peek count u32 != 7\nassert peek count u32 < 7\n"
               "assert peek count u32 <= 6\nassert peek count u32 > 5\nassert peek count u32 >= 6\n"
               "assert peek lrLow i32 == -7\nassert peek lrLow u16 == 0xfff9\nassert peek order char == "
               "\"ABaCCD\"\n"
               "assert peek order char != \"ABaCC\"\n",
               0, "", ""},
        Ending{"assert_peek_fails", "nesting", "run 0.5\nassert peek count u32 > 6\nstats\n", 7,
               ".fgs:2: assert peek count u32 > 6 failed: it is 6", ""},
        Ending{"assert_text_fails", "nesting", "run 0.5\nassert peek order char == \"AB\"\n", 7,
               ".fgs:2: assert peek order char == \"AB\" failed: it is \"ABaCCD\"", ""},
        Ending{"assert_pixel_both_forms", kFirmware,
               kBooted + "settle\nassert pixel 0 0 == 0xb104\nassert pixel 0 0 == " + homePixel() +
                   "\nassert pixel 0 0 != 0xb105\nassert pixel 0 0 == 0x00ff00\n",
               7, ".fgs:6: assert pixel 0 0 == 0x00ff00 failed: it is 0xb104 (" + homePixel() + ")",
               kBootedAnswer + "settle reached at T ms\n"},
        Ending{"f32_compared_as_f32", kFirmware,
               kBooted + "type \"1F0.1\\r\"\nrun 1000\nassert peek freq f32 == 0.1\nassert peek freq f32 < "
                         "0.1000001\n",
               0, "", kBootedAnswer},
        Ending{"until_not_reached", kFirmware, "until homeScreen 10\nstats\n", 8,
               ".fgs:1: until homeScreen not reached within 10 ms", ""},
        Ending{"semihosting_exit_status", "semihosting_2", "run 5\nstats\n", 42,
               ".fgs:1: the firmware exited with status 42 (semihosting)", ""},
        Ending{"semihosting_exit_zero", "semihosting_0", "run 5\nstats\n", 0,
               ".fgs:1: the firmware exited with status 0 (semihosting)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, InputsThatNeverEndFailAtOnce) {
  // Ends in a blank so that each case can append its script source. A redirection appended this
  // way, as in "- </dev/zero", applies to fgsim itself and so overrides the input file that
  // runFgsim gives the whole command.
  const std::string image = std::string(TEST_IMAGE_DIR) + "/delay.elf --headless --script ";
  // An endless line from standard input: refused at its 4097th byte, not read on.
  const test::FgsimRun endless = test::runFgsim(image + "- </dev/zero");
  EXPECT_EQ(endless.exitCode, kExitBadScript);
  // The line consists of NUL bytes, which a script may not hold either, but the length is what
  // gets reported.
  EXPECT_EQ(endless.err, "<stdin>:1: line longer than 4096 bytes\n");
  EXPECT_LT(endless.seconds, 2.0);
  // A device or FIFO as the script file: refused before it is opened (a FIFO would block there).
  const std::string fifo = testing::TempDir() + "script_fifo";
  // mkfifo fails if the name already exists, for example after a run that was stopped before its
  // cleanup.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    const test::FgsimRun run = test::runFgsim(image + path);
    EXPECT_EQ(run.exitCode, kExitCannotStart) << path;
    EXPECT_EQ(run.err,
              "fgsim: " + path + ": not a regular file (a FIFO or device); use '-' for standard input\n");
    EXPECT_LT(run.seconds, 2.0) << path;
  }
  std::remove(fifo.c_str());
  // Standard input may be a pipe.
  const test::FgsimRun piped = test::runFgsim("true | " + std::string(FGSIM_BINARY) + " " + image + "-");
  // The shell reports the status of the last command in a pipeline, so this is the code of the
  // fgsim that reads the pipe.
  EXPECT_EQ(piped.exitCode, kExitOk) << piped.err;
}

// Calls the runner in this process, on a machine that stands still, in place of starting fgsim.
// The order matters: everything up to the check of the time must leave the clock where it was, and
// only then does the test let the board run on to empty the queue of typed text.
TEST(Script, MonitorTakesOnlyWhatKeepsTheBoardHalted) {
  Machine m(std::string(TEST_IMAGE_DIR) + "/nesting.elf");
  OutputFolder outputs(testing::TempDir());
  // The same 0.5 ms that the scripts above run this image for, after which count is 6.
  ASSERT_TRUE(m.runFor(fromMicros(500)));
  const Picos halted = m.now();
  // A command that fails (a bad line, a failed check, a refusal) says so beside its text.
  const auto failed = [](const std::string& text) { return MonitorAnswer{text, false}; };
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "peek count u32"), MonitorAnswer{"peek count 6\n"});
  // An assertion that holds answers with no text at all; one that fails gives its reason without
  // the script name and line number, which a monitor command does not have.
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "assert peek count u32 == 6"), MonitorAnswer{});
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "assert peek count u32 == 7"),
            failed("assert peek count u32 == 7 failed: it is 6\n"));
  const MonitorAnswer unknown = ScriptRunner::monitor(m, outputs, "peek nosuch u8");
  EXPECT_EQ(unknown.text, "peek nosuch unknown symbol 'nosuch'\n");
  EXPECT_FALSE(unknown.ok);
  for (const char* command : {"run 1", "until done", "settle", "expect \"x\"", "expect-not \"x\" 1"}) {
    // The refusal names only the command word, so the expected text is cut at the first blank:
    // "run 1" gives 'run'. A command without arguments has no blank, and substr then keeps it
    // whole.
    EXPECT_EQ(ScriptRunner::monitor(m, outputs, command),
              failed("'" + std::string(command).substr(0, std::string(command).find(' ')) +
                     "' is a script command; under the debugger use continue\n"));
  }
  // `reset` is refused as well, but with a hint of its own, so it stays out of the loop.
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "reset"),
            failed("'reset' is a script command; under the debugger use monitor reset\n"));
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "type \"" + std::string(kLongestLine, 'a') + "\""),
            failed("line longer than 4096 bytes\n"));
  // This has to come before the runFor below, which moves the clock on purpose.
  EXPECT_EQ(m.now(), halted) << "no time passed";
  // One typed text waits at a time: the queue cannot grow while the board stands still.
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "type \"ab\""), MonitorAnswer{});
  const MonitorAnswer refused = ScriptRunner::monitor(m, outputs, "type \"cd\"");
  // The message goes on with a time, so only its beginning is compared; a position of 0 means that
  // the text starts with it.
  EXPECT_EQ(refused.text.find("earlier typed text is still being sent (until "), 0u);
  EXPECT_FALSE(refused.ok);
  // Lets the two waiting characters go out, after which the text refused above is accepted.
  ASSERT_TRUE(m.runFor(fromMillis(1)));
  EXPECT_EQ(ScriptRunner::monitor(m, outputs, "type \"cd\""), MonitorAnswer{});
}

// The bounds are inclusive, as 0 within 0..0 shows, and hexadecimal is taken only without a sign.
TEST(Script, WholeNumbersAreTheWholeWord) {
  EXPECT_EQ(wholeNumber("N", "12", 0, 100), 12);
  EXPECT_EQ(wholeNumber("N", "-3", -5, 5), -3);
  EXPECT_EQ(wholeNumber("N", "0x1F", 0, 100), 31);
  EXPECT_EQ(wholeNumber("N", "0", 0, 0), 0);
  // The range of -100 to 100 is wide enough for the 2 and the -1 in these words, so they are
  // refused for their spelling and not for their value.
  for (const char* bad : {"", "-", "0x", "+2", " 2", "2 ", "2x", "0x-1", "-0x1", "1.0", "1e3", "0b1"}) {
    EXPECT_THROW(wholeNumber("N", bad, -100, 100), std::invalid_argument) << "'" << bad << "'";
  }
  // The text of the exception matters here, so it is caught by hand. A number too large for 64
  // bits must be reported as out of range, with its digits as written, and not as something that
  // is no number.
  try {
    wholeNumber("--scale", "99999999999999999999", 1, 8);
    ADD_FAILURE() << "a number beyond 64 bits was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--scale 99999999999999999999 outside 1..8");
  }
}

TEST(Script, PatternsTakeTheScriptsEscapesAsBytes) {
  std::string why;
  // A byte written as \x2e is a full stop, which a regular expression would take as any character,
  // so it comes out with a backslash and matches only itself. \x41 is a plain letter and needs
  // none.
  EXPECT_EQ(unquotePattern("\"a\\r\\n\\t\\x41\\x2e\\\"b\"", why), "a\r\n\tA\\.\"b") << why;
  EXPECT_EQ(unquotePattern("\"\\.\\*[0-9]+\\\\\"", why), "\\.\\*[0-9]+\\\\")
      << "the expression's own escapes";
  // A failure gives an empty result and leaves the reason in `why`.
  EXPECT_FALSE(unquotePattern("\"\\x4\"", why));
  EXPECT_EQ(why, "\\x needs two hex digits");
}

TEST(Script, EscapesRoundTrip) {
  std::string why;
  const auto bytes = unquote("\"a\\r\\n\\b\\t\\\\\\\"\\x00\\xfF z\"", why);
  ASSERT_TRUE(bytes) << why;
  // The length is given because the text holds a NUL, at which a plain literal would end: 11
  // bytes, with each escape counted as one.
  EXPECT_EQ(*bytes, std::string("a\r\n\b\t\\\"\0\xff z", 11));
  // The round trip keeps the bytes, not their spelling: \xfF comes back as \xff, since `quote`
  // writes lower-case digits.
  EXPECT_EQ(quote(*bytes), "\"a\\r\\n\\b\\t\\\\\\\"\\x00\\xff z\"");
  EXPECT_FALSE(unquote("\"ab\\\"", why)) << "escaped closing quote leaves it open";
}

}  // namespace
}  // namespace fgsim
