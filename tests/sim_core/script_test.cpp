// The headless script runner as users meet it: fgsim's exit codes, answers
// and messages, on the purpose-written images.
#include "frontend/script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/escape.h"

namespace fgsim {
namespace {

// What one fgsim process left behind. exitCode is -1 when the process did not end by exiting, for
// example when a signal killed it, so it then matches none of the codes the tests expect.
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Reads a whole file. One that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the real binary headless on an image, named without its .elf, and collects what it left.
// The script and both output files take the running test's name, so tests do not overwrite each
// other's.
Outcome runScript(const std::string& imageName, const std::string& script) {
  const std::string dir = testing::TempDir();
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterised test's name contains a slash, as in ExitTwoNamingTheLine/bad_time, which would
  // point into a directory that does not exist.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string scriptPath = dir + name + ".fgs";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before fgsim opens it. Writing a std::string also keeps any NUL byte in it.
  std::ofstream(scriptPath) << script;
  const std::string command = std::string(FGSIM_BINARY) + " " + TEST_IMAGE_DIR + "/" + imageName +
                              ".elf --headless --script " + scriptPath + " >" + dir + name + ".out 2>" + dir +
                              name + ".err";
  // std::system returns a wait status, not the exit code, which has to be unpacked from it.
  const int status = std::system(command.c_str());
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + name + ".out"),
                 slurp(dir + name + ".err")};
}

// The comment, the blank line and run print nothing, so the eight script lines must give exactly
// five lines of output, in script order.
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
  // Both peeks read the same variable: -7 is 0xFFFFFFF9 as i32, and its low half 0xFFF9 is 65529
  // as u16.
  std::getline(lines, line);
  EXPECT_EQ(line, "peek lrLow -7");
  std::getline(lines, line);
  EXPECT_EQ(line, "peek lrLow 65529");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("stats cycles=", 0), 0u) << line;
  // Each key starts with a space so that it cannot match the tail of a longer key.
  for (const char* key : {" instructions=", " stack_peak=", " spi_words=0", " ssi_busy_cycles=0",
                          " uart_tx_bytes=0", " faults=0", " irq_irqLow=1", " irq_irqEqual=2"})
    EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
  EXPECT_FALSE(std::getline(lines, line)) << "extra output: " << line;
}

// message is searched for in stderr from the script's .fgs suffix on, so it pins the line number
// but not the temporary directory.
struct BadLine {
  const char* name;
  std::string script;
  std::string message;  // after "<script>:<line>: "
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BadLine& line, std::ostream* out) { *out << line.name; }

class BadLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadLines, ExitTwoNamingTheLine) {
  const Outcome o = runScript("nesting", GetParam().script);
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find(GetParam().message), std::string::npos) << o.err;
}

// In nul_byte the explicit length 12 carries the string past its NUL, where a plain literal would
// stop; it also leaves off the final newline. In long_word_quoted_in_part, 500 letters must come
// back as the first 40 and an ellipsis.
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
                ".fgs:2: /dev/full: cannot write PNG: No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault strikes during run, so stats on the next line must never answer. Code 3 keeps a
// firmware fault apart from a script error, which exits with 2.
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
  // 2000 runs of 0.01 ms make 20,000,000 ns. If overshoots added up, an average of just 1 ns per
  // run would give 2000 ns, past the 1000 ns allowed below.
  for (int i = 0; i < 2000; ++i) script += "run 0.01\n";
  const Outcome o = runScript("delay", script + "stats\n");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const auto at = o.out.find(" time_ns=");
  ASSERT_NE(at, std::string::npos) << o.out;
  // The key is 9 characters long, so the number starts at at + 9; stoull stops at the first
  // character that is not a digit.
  const unsigned long long ns = std::stoull(o.out.substr(at + 9));
  EXPECT_GE(ns, 20'000'000u);
  EXPECT_LT(ns, 20'000'000u + 1'000u) << "2000 x 10 us end within a microsecond of 20 ms";
}

TEST(Script, MillisecondsParseExactly) {
  EXPECT_EQ(parseMillis("2000"), fromMillis(2000));
  // Nine decimals of a millisecond reach one picosecond, the unit of the result. A tenth decimal
  // is refused below, not rounded.
  EXPECT_EQ(parseMillis("0.000000001"), 1u);
  EXPECT_EQ(parseMillis(".5"), fromMicros(500));
  EXPECT_EQ(parseMillis("1500.25"), fromMillis(1500) + fromMicros(250));
  for (const char* bad : {"", ".", "1.", "-1", "1e3", "0.0000000001", "12a"})
    EXPECT_THROW(parseMillis(bad), std::invalid_argument) << bad;
}

TEST(Script, EscapesRoundTrip) {
  std::string why;
  const auto bytes = unquote("\"a\\r\\n\\b\\t\\\\\\\"\\x00\\xfF z\"", why);
  ASSERT_TRUE(bytes) << why;
  // The length 11 is needed because the expected bytes include a NUL. Hex digits are read in
  // either case, but quote writes them in lower case, so \xfF comes back as \xff.
  EXPECT_EQ(*bytes, std::string("a\r\n\b\t\\\"\0\xff z", 11));
  EXPECT_EQ(quote(*bytes), "\"a\\r\\n\\b\\t\\\\\\\"\\x00\\xff z\"");
  EXPECT_FALSE(unquote("\"ab\\\"", why)) << "escaped closing quote leaves it open";
}

}  // namespace
}  // namespace fgsim
