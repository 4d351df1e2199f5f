// The logic analyzer's CPU lines (scope "irq", an observer of the run) on a
// purpose-written image: PRIMASK where CPSID and CPSIE change it, handler
// mode where handlers run, the same with the shortcuts on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"

namespace fgsim {
namespace {

std::string image(const std::string& name) { return std::string(TEST_IMAGE_DIR) + "/" + name + ".elf"; }

struct Edge {
  long long ns;
  char level;
};

// Each named one-bit variable's changes, the initial state first.
std::map<std::string, std::vector<Edge>> edges(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> names;  // identifier code -> name
  std::map<std::string, std::vector<Edge>> out;
  std::string line;
  long long now = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "$var") {
      std::string type, width, code, name;
      words >> type >> width >> code >> name;
      names[code] = name;
    } else if (!first.empty() && first[0] == '#') {
      now = std::stoll(first.substr(1));
    } else if (!first.empty() && (first[0] == '0' || first[0] == '1') && names.count(first.substr(1))) {
      out[names[first.substr(1)]].push_back(Edge{now, first[0]});
    }
  }
  return out;
}

TEST(CpuTrace, PrimaskFollowsCpsAndHandlersWaitForIt) {
  std::string files[2];
  for (const bool shortcuts : {false, true}) {
    Machine m(image("nesting"), MachineOptions{.shortcuts = shortcuts});
    const std::string path = testing::TempDir() + "/cpu-trace-" + std::to_string(shortcuts) + ".vcd";
    m.recordMmio(true);
    m.startTrace(path, "irq.PRIMASK,irq.Handler");
    ASSERT_TRUE(m.runUntilFunction("done", fromMillis(1))) << m.faultReport();
    m.stopTrace();
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    files[shortcuts] = all.str();

    const auto lines = edges(path);
    const std::vector<Edge>& primask = lines.at("PRIMASK");
    const std::vector<Edge>& handler = lines.at("Handler");
    ASSERT_EQ(primask.size(), 3u) << "initial 0, CPSID, CPSIE";
    EXPECT_EQ(primask[0].level, '0');
    EXPECT_EQ(primask[1].level, '1');
    EXPECT_EQ(primask[2].level, '0');
    const long long masked = primask[1].ns;
    const long long unmasked = primask[2].ns;
    EXPECT_LT(masked, unmasked);
    // The pend of IRQs 2 and 3 written between CPSID and CPSIE, in the blocks after CPSID's.
    constexpr std::uint32_t kNvicIspr0 = 0xE000E200;
    const auto& accesses = m.mmioRecord();
    const auto pend = std::find_if(accesses.begin(), accesses.end(), [](const MmioAccess& a) {
      return a.write && a.address == kNvicIspr0 && a.value == 0xCu;
    });
    ASSERT_NE(pend, accesses.end());
    EXPECT_LE(masked, pend->time / 1000) << "PRIMASK rose after the masked pend";
    EXPECT_GE(unmasked, pend->time / 1000);
    unsigned before = 0;
    long long firstAfter = -1;
    for (const Edge& e : handler) {
      if (e.level != '1') continue;
      EXPECT_FALSE(e.ns > masked && e.ns < unmasked) << "a handler entered at " << e.ns << " ns while masked";
      if (e.ns <= masked) ++before;
      if (e.ns >= unmasked && firstAfter < 0) firstAfter = e.ns;
    }
    EXPECT_GE(before, 1u) << "the handlers before CPSID";
    // IRQ 2, pended while masked, is taken at CPSIE: its entry (12 cycles at 16 MHz) follows at once.
    ASSERT_GE(firstAfter, 0);
    EXPECT_LE(firstAfter - unmasked, 1000);
  }
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace fgsim
