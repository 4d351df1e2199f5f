// Coverage and the cycle profile on the firmware image: callgrind_annotate
// reads the profile of a screen change, whose cost is the LCD's word path
// and whose total is what `stats` counts; lcov reads merged coverage; both
// files are the same with the shortcuts off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "instruments/recorded_run.h"
#include "sim_support/command_output.h"

namespace fgsim {
namespace {

std::string inTemp(const std::string& name) {
  return (std::filesystem::path(testing::TempDir()) / name).string();
}

void touchNext(Machine& machine) {
  machine.board().fingerDown(275, 217);  // NEXT on the home screen
  ASSERT_TRUE(machine.runFor(fromMillis(100))) << machine.faultReport();
  machine.board().fingerUp();
  ASSERT_TRUE(machine.runFor(fromMillis(600))) << machine.faultReport();
}

TEST(FirmwareProfile, AScreenChangeIsTheLcdWordPath) {
  Machine machine(FGEN_ELF_PATH);
  ASSERT_TRUE(machine.runFor(fromMillis(3500))) << machine.faultReport();
  const Stats before = machine.stats();
  RecordedRun record(machine, FGEN_ELF_PATH);
  record.start();
  touchNext(machine);
  const std::string profile = inTemp("screen-change.callgrind");
  record.writeProfile(profile);
  const Stats after = machine.stats();

  const std::string out = commandOutput("callgrind_annotate --threshold=100 " + profile + " 2>&1");
  const std::uint64_t cycles = after.cycles - before.cycles,
                      instructions = after.instructions - before.instructions;
  // As callgrind_annotate prints counts: 1,234,567.
  const auto grouped = [](std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
      text += digits[i];
    }
    return text;
  };

  EXPECT_NE(out.find(grouped(cycles) + " (100.0%) " + grouped(instructions) + " (100.0%)  PROGRAM TOTALS"),
            std::string::npos)
      << out;
  // The function table, most cycles first: the pixel runs through the SSI word sink lead it.
  const std::regex row(R"(\n\s*([0-9,]+) \(\s*([0-9.]+)%\)\s+[0-9,]+ \([^)]*\)\s+\S+:([^\n]+))");
  std::smatch top;
  ASSERT_TRUE(std::regex_search(out, top, row)) << out;
  EXPECT_NE(top[3].str().find("PixelRepeat<(anonymous namespace)::SpiSink>"), std::string::npos) << out;
  double wordPath = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), row); it != std::sregex_iterator(); ++it)
    if ((*it)[3].str().find("SpiSink") != std::string::npos) wordPath += std::stod((*it)[2]);
  EXPECT_GT(wordPath, 50.0) << out;
}

// A boot, a screen change and a console command, recorded from reset.
void recordSession(bool shortcuts, const std::string& coverage, const std::string& profile) {
  Machine machine(FGEN_ELF_PATH, {.shortcuts = shortcuts});
  RecordedRun record(machine, FGEN_ELF_PATH);
  record.start();
  ASSERT_TRUE(machine.runFor(fromMillis(3500))) << machine.faultReport();
  touchNext(machine);
  const Picos sent = machine.board().sendSerial("1F5\r");
  ASSERT_TRUE(machine.runUntil(sent + fromMillis(100))) << machine.faultReport();
  record.writeCoverage(coverage);
  record.writeProfile(profile);
  const Stats stats = machine.stats();
  EXPECT_NE(fileText(profile).find("\nsummary: " + std::to_string(stats.cycles) + " " +
                                   std::to_string(stats.instructions) + "\n"),
            std::string::npos);
  // Every IT condition of the firmware's sources is evaluated, the FPU's compares in the waveform plot too.
  EXPECT_EQ(record.itUnevaluated(), 0u);
}

// The same boot and screen change as recordSession, with or without the record.
struct SessionEnd {
  Stats stats;
  std::vector<std::uint16_t> screen;
};
SessionEnd runSession(bool recorded) {
  Machine machine(FGEN_ELF_PATH);
  RecordedRun record(machine, FGEN_ELF_PATH);
  if (recorded) record.start();
  EXPECT_TRUE(machine.runFor(fromMillis(3500))) << machine.faultReport();
  machine.board().fingerDown(275, 217);  // NEXT on the home screen
  EXPECT_TRUE(machine.runFor(fromMillis(100))) << machine.faultReport();
  machine.board().fingerUp();
  // Stopped while the next screen draws (the hooks on its IT instructions go), the run goes on as without it.
  EXPECT_TRUE(machine.runUntilFunction("Kentec320x240x16_SSD2119RectFill", fromMillis(600)));
  const Stats before = machine.stats();
  record.stop();
  EXPECT_EQ(machine.stats().cycles, before.cycles) << "code ran while the record's hooks went";
  EXPECT_TRUE(machine.runFor(fromMillis(600))) << machine.faultReport();
  return {machine.stats(), machine.board().screen()};
}

TEST(FirmwareCoverage, ARecordLeavesTheRunAsItIs) {
  // The record's code hooks on the IT instructions, and their removal, change no cycle, count or pixel.
  const SessionEnd plain = runSession(false), recorded = runSession(true);
  EXPECT_EQ(recorded.stats.cycles, plain.stats.cycles);
  EXPECT_EQ(recorded.stats.instructions, plain.stats.instructions);
  EXPECT_EQ(recorded.stats.spiWords, plain.stats.spiWords);
  EXPECT_EQ(recorded.stats.irqEntries, plain.stats.irqEntries);
  EXPECT_EQ(recorded.stats.faults, 0u);
  EXPECT_TRUE(recorded.screen == plain.screen);
}

TEST(FirmwareCoverage, SameFilesWithTheShortcutsOffAndLcovReadsTheMerge) {
  const std::string on = inTemp("session-on.info"), off = inTemp("session-off.info");
  recordSession(true, on, inTemp("session-on.callgrind"));
  recordSession(false, off, inTemp("session-off.callgrind"));
  EXPECT_EQ(fileText(on), fileText(off));
  EXPECT_EQ(fileText(inTemp("session-on.callgrind")), fileText(inTemp("session-off.callgrind")));

  const std::string merged = inTemp("session-merged.info");
  const std::string merging =
      commandOutput("lcov --rc lcov_branch_coverage=1 -a " + on + " -a " + off + " -o " + merged + " 2>&1");
  const std::string summary = commandOutput("lcov --rc lcov_branch_coverage=1 --summary " + merged + " 2>&1");
  const std::regex rate(
      R"(lines\.+: [0-9.]+% \(([0-9]+) of ([0-9]+) lines\)[\s\S]*functions\.+: [0-9.]+% \([0-9]+ of [0-9]+ functions\)[\s\S]*branches\.+: [0-9.]+% \([0-9]+ of ([0-9]+) branches\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(summary, m, rate)) << merging << summary;
  EXPECT_GT(std::stoul(m[1]), 0u);
  EXPECT_GT(std::stoul(m[3]), 0u);
  // Only the firmware's own sources: no newlib or libgcc file.
  EXPECT_EQ(fileText(merged).find("SF:/usr/"), std::string::npos);
}

}  // namespace
}  // namespace fgsim
