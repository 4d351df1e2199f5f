// Coverage and the cycle profile of a small image with known control flow
// (images/flow.c): every count below follows from the cycle table by hand
// (most instructions 1 cycle, PUSH/POP 1 + registers, a taken branch one
// more, 12 cycles to enter a handler and 10 to leave it), read back through
// lcov's and callgrind_annotate's own parsers where they show it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "core/machine.h"
#include "instruments/recorded_run.h"
#include "sim_support/command_output.h"

namespace fgsim {
namespace {

// The line of flow.c that carries "// @marker".
unsigned lineOf(const std::string& marker) {
  std::ifstream in(std::string(TEST_IMAGE_SOURCES) + "/flow.c");
  std::string text;
  for (unsigned n = 1; std::getline(in, text); ++n)
    if (text.find("// @" + marker) != std::string::npos &&
        text.find("// @" + marker + "-") == std::string::npos &&
        text.size() == text.find("// @" + marker) + 4 + marker.size())
      return n;
  ADD_FAILURE() << "no line marked @" << marker;
  return 0;
}

struct Costs {
  std::uint64_t cycles = 0;
  std::uint64_t instructions = 0;
  bool operator==(const Costs&) const = default;
};

// callgrind_annotate's table of functions: "1,234 (5.00%)  5 (1.00%)  file:function".
std::map<std::string, Costs> annotated(const std::string& profile, bool inclusive) {
  const std::string out = commandOutput("callgrind_annotate --threshold=100 " +
                                        std::string(inclusive ? "--inclusive=yes " : "") + profile);
  std::map<std::string, Costs> functions;
  const std::regex row(R"(^\s*([0-9,]+) \([^)]*\)\s+([0-9,]+) \([^)]*\)\s+\S+:(\S+)\s*$)");
  std::istringstream lines(out);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, row)) continue;
    const auto number = [](std::string digits) {
      digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
      return std::stoull(digits);
    };
    functions[m[3]] = Costs{number(m[1]), number(m[2])};
  }
  return functions;
}

// The flow image run to its end with coverage and the profile on.
struct FlowRun {
  explicit FlowRun(bool shortcuts)
      : machine(std::string(TEST_IMAGE_DIR) + "/flow.elf", {.shortcuts = shortcuts}) {
    // Each test runs in its own process (ctest -j): files of their own.
    const std::string tag = std::string(shortcuts ? "on-" : "off-") + std::to_string(getpid());
    const auto dir = std::filesystem::path(testing::TempDir());
    coverage = (dir / ("flow-" + tag + ".info")).string();
    profile = (dir / ("flow-" + tag + ".callgrind")).string();
    RecordedRun record(machine, machine.elfPath());
    record.start();
    EXPECT_TRUE(machine.runFor(fromMillis(1))) << machine.faultReport();
    record.writeCoverage(coverage);
    record.writeProfile(profile);
    unevaluated = record.itUnevaluated();
  }
  Machine machine;
  std::string coverage;
  std::string profile;
  std::uint64_t unevaluated = 0;
};

class FlowImage : public testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = std::make_unique<FlowRun>(true); }
  static void TearDownTestSuite() { run_.reset(); }
  // The LCOV record of flow.c.
  static std::string flowRecord() {
    const std::string text = fileText(run_->coverage);
    const std::size_t start = text.find("/flow.c\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find("end_of_record", start) - start);
  }
  static bool has(const std::string& line) {
    return flowRecord().find("\n" + line + "\n") != std::string::npos;
  }
  static std::unique_ptr<FlowRun> run_;
};
std::unique_ptr<FlowRun> FlowImage::run_;

TEST_F(FlowImage, LinesCountEveryTurnOfTheirBlocks) {
  const std::pair<const char*, int> cases[] = {
      {"push", 1},  {"call", 5},   {"cmp", 5},      {"bgt", 5},        {"add", 3},
      {"subs", 5},  {"bne", 5},    {"pop", 1},      {"leaf-add", 5},   {"leaf-return", 5},
      {"never", 0}, {"two-it", 3}, {"irq-move", 1}, {"irq-return", 1}, {"twice-second", 1},
  };
  for (const auto& [marker, hits] : cases)
    EXPECT_TRUE(has("DA:" + std::to_string(lineOf(marker)) + "," + std::to_string(hits)))
        << marker << " " << hits << "\n"
        << flowRecord();
}

TEST_F(FlowImage, FunctionsCountTheirEntries) {
  for (const auto& [name, entries] : {std::pair{"leaf", 5},
                                      {"never", 0},
                                      {"scenario", 1},
                                      {"isTwo", 3},
                                      {"irqFlow", 1},
                                      {"twice", 1},
                                      {"done", 1}})
    EXPECT_TRUE(has("FNDA:" + std::to_string(entries) + "," + name)) << name << "\n" << flowRecord();
  EXPECT_FALSE(has("FNDA:0,ResetISR"));
}

TEST_F(FlowImage, BranchesAndItConditionsTakenAndNot) {
  const unsigned bgt = lineOf("bgt"), bne = lineOf("bne"), it = lineOf("two-it"), negative = lineOf("neg-it");
  for (const std::string& line :
       {"BRDA:" + std::to_string(bgt) + ",0,0,2", "BRDA:" + std::to_string(bgt) + ",0,1,3",
        "BRDA:" + std::to_string(bne) + ",0,0,4", "BRDA:" + std::to_string(bne) + ",0,1,1",
        "BRDA:" + std::to_string(it) + ",0,0,2", "BRDA:" + std::to_string(it) + ",0,1,1",
        "BRDA:" + std::to_string(negative) + ",0,0,1", "BRDA:" + std::to_string(negative) + ",0,1,1"})
    EXPECT_TRUE(has(line)) << line << "\n" << flowRecord();
  // Flags from the FPU's compares, two IT blocks in one block: (1, 1, 2), (2, 1, 1), (1, 2, 0.5).
  const unsigned equal = lineOf("float-it-equal"), greater = lineOf("float-it-greater");
  for (const std::string& line :
       {"BRDA:" + std::to_string(equal) + ",0,0,1", "BRDA:" + std::to_string(equal) + ",0,1,2",
        "BRDA:" + std::to_string(greater) + ",0,0,2", "BRDA:" + std::to_string(greater) + ",0,1,1"})
    EXPECT_TRUE(has(line)) << line << "\n" << flowRecord();
  EXPECT_TRUE(has("FNDA:3,floatCompare")) << flowRecord();
  // The polling loop's IT, once a turn (its line's count): held while SSI2 is busy, failed at the last turn.
  const std::string poll = std::to_string(lineOf("poll-it"));
  const std::string text = flowRecord();
  std::smatch turns;
  ASSERT_TRUE(std::regex_search(text, turns, std::regex("\nDA:" + poll + ",(\\d+)\n"))) << text;
  const unsigned long busy = std::stoul(turns[1]) - 1;
  EXPECT_GT(busy, 10u);
  EXPECT_TRUE(has("BRDA:" + poll + ",0,0," + std::to_string(busy))) << text;
  EXPECT_TRUE(has("BRDA:" + poll + ",0,1,1")) << text;
  EXPECT_EQ(run_->unevaluated, 0u);
  // lcov reads the file and counts the same branches.
  const std::string summary =
      commandOutput("lcov --rc lcov_branch_coverage=1 --summary " + run_->coverage + " 2>&1");
  EXPECT_NE(summary.find("branches..."), std::string::npos) << summary;
  EXPECT_EQ(summary.find("no data found"), std::string::npos) << summary;
}

TEST_F(FlowImage, SelfAndInclusiveCyclesAsTheTableGives) {
  const auto self = annotated(run_->profile, false);
  const auto inclusive = annotated(run_->profile, true);
  // leaf: ADDS, BX and the return's taken branch, 5 times.
  EXPECT_EQ(self.at("leaf"), (Costs{15, 10}));
  // scenario: PUSH 4, 2 MOVS, 5 BL (+1 each), 5 CMP/BGT (2 taken), 2 SUBS/BNE,
  // 3 ADDS/SUBS/BNE, 4 taken BNE, POP 4 (+1).
  EXPECT_EQ(self.at("scenario"), (Costs{50, 32}));
  EXPECT_EQ(inclusive.at("scenario"), (Costs{65, 42}));
  // isTwo: CMP, ITE, two MOVs, BX (+1), 3 times; twice: PUSH 3, MOVS, 3 BL (+1), 2 MOVS, POP 3 (+1).
  EXPECT_EQ(self.at("isTwo"), (Costs{18, 15}));
  EXPECT_EQ(self.at("twice"), (Costs{16, 8}));
  EXPECT_EQ(inclusive.at("twice"), (Costs{34, 23}));
  // The handler: entry 12, MOVS, BX, return 10; nobody calls it.
  EXPECT_EQ(self.at("irqFlow"), (Costs{24, 2}));
  EXPECT_EQ(inclusive.at("irqFlow"), (Costs{24, 2}));
  EXPECT_EQ(self.count("never"), 0u);
}

TEST_F(FlowImage, CallsWithCountsAndInclusiveCosts) {
  const std::string text = fileText(run_->profile);
  // One arc per call site: scenario's BL to leaf 5 times; twice's three BLs to isTwo once each.
  const std::regex leafCall(R"(cfn=\(\d+\)( leaf)?\ncalls=5 \d+\n(\d+) 15 10\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, leafCall)) << text;
  EXPECT_EQ(std::stoul(m[2]), lineOf("call"));
  for (const char* site : {"twice-first", "twice-second", "twice-third"}) {
    const std::regex call("calls=1 \\d+\n" + std::to_string(lineOf(site)) + " 6 5\n");
    EXPECT_TRUE(std::regex_search(text, call)) << site << "\n" << text;
  }
  EXPECT_EQ(text.find("cfn=(" + std::string("irqFlow")), std::string::npos);
}

TEST_F(FlowImage, TotalsAreTheTimeBasesCounts) {
  const Stats stats = run_->machine.stats();
  const std::string text = fileText(run_->profile);
  EXPECT_NE(text.find("\nsummary: " + std::to_string(stats.cycles) + " " +
                      std::to_string(stats.instructions) + "\n"),
            std::string::npos)
      << text;
  const std::string out = commandOutput("callgrind_annotate " + run_->profile);
  EXPECT_NE(out.find("PROGRAM TOTALS"), std::string::npos) << out;
}

TEST_F(FlowImage, SameFilesWithTheShortcutsOff) {
  const FlowRun reference(false);
  EXPECT_EQ(fileText(reference.coverage), fileText(run_->coverage));
  EXPECT_EQ(fileText(reference.profile), fileText(run_->profile));
}

// The same record through fgsim: script commands, and the options written at exit.
TEST_F(FlowImage, FgsimWritesTheSameFilesFromItsCommandsAndOptions) {
  const auto dir = std::filesystem::path(testing::TempDir()) / ("flow-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string script = (dir / "flow.fgs").string();
  const std::string commands = (dir / "commands").string(), options = (dir / "options").string();
  std::ofstream(script) << "coverage start\nrun 1\ncoverage write " << commands << ".info\nprofile write "
                        << commands << ".callgrind\nprofile stop\nrun 1\n";
  const std::string fgsim = std::string(FGSIM_BINARY) + " " + TEST_IMAGE_DIR + "/flow.elf --headless ";
  ASSERT_EQ(std::system((fgsim + "--script " + script).c_str()), 0);
  EXPECT_EQ(fileText(commands + ".info"), fileText(run_->coverage));
  EXPECT_EQ(fileText(commands + ".callgrind"), fileText(run_->profile));

  std::ofstream((dir / "run.fgs").string()) << "run 1\n";
  ASSERT_EQ(std::system((fgsim + "--script " + (dir / "run.fgs").string() + " --coverage " + options +
                         ".info --profile " + options + ".callgrind")
                            .c_str()),
            0);
  EXPECT_EQ(fileText(options + ".info"), fileText(run_->coverage));
  EXPECT_EQ(fileText(options + ".callgrind"), fileText(run_->profile));

  std::ofstream((dir / "bad.fgs").string()) << "coverage begin\n";
  EXPECT_EQ(
      WEXITSTATUS(std::system((fgsim + "--script " + (dir / "bad.fgs").string() + " 2>/dev/null").c_str())),
      2);
}

}  // namespace
}  // namespace fgsim
