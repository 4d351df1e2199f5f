// The access log's ring of recent accesses when a shortcut notes repeated
// turns in one call: the same ring, report lines and snapshot as noting each
// access in turn.
#include "core/fault_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "base/state_archive.h"

namespace fgsim {
namespace {

struct RepeatedTurnsCase {
  const char* name;
  std::size_t ops;      // accesses a turn
  std::uint64_t turns;  // of the repeated run
  unsigned before;      // single accesses before it
  unsigned after;       // and after it
  bool secondRun;       // a second run (2 turns) between the first and the accesses after
  bool recording;
};

constexpr Picos kTurnPicos = 1'650'000;

MmioAccess single(unsigned n) {
  return MmioAccess{1'000'000'000 + Picos{n} * 25'000, 0x40004000u + 4 * n, n, 4, true};
}

// Turn `turn` of a run whose first turn starts at `start`: access n of `ops` reads 0x4000A00C + 4n.
MmioAccess turnAccess(Picos start, std::uint64_t turn, std::size_t n) {
  return MmioAccess{start + turn * kTurnPicos + Picos{n} * 50'000,
                    0x4000A00Cu + 4 * static_cast<std::uint32_t>(n), 0x13u + static_cast<std::uint32_t>(n), 4,
                    false};
}

void noteRun(AccessLog& log, Picos start, std::size_t ops, std::uint64_t turns, bool oneCall) {
  std::array<MmioAccess, 8> first{};
  for (std::size_t n = 0; n < ops; ++n) first[n] = turnAccess(start, 0, n);
  if (oneCall) {
    log.noteTurns(first.data(), ops, kTurnPicos, turns);
    return;
  }
  for (std::uint64_t turn = 0; turn < turns; ++turn)
    for (std::size_t n = 0; n < ops; ++n) log.note(turnAccess(start, turn, n));
}

void fill(AccessLog& log, const RepeatedTurnsCase& c, bool oneCall) {
  log.record(c.recording);
  for (unsigned n = 0; n < c.before; ++n) log.note(single(n));
  noteRun(log, 2'000'000'000, c.ops, c.turns, oneCall);
  if (c.secondRun) noteRun(log, 9'000'000'000, c.ops, 2, oneCall);
  for (unsigned n = 0; n < c.after; ++n) log.note(single(100 + n));
}

std::vector<std::uint8_t> snapshot(AccessLog& log) {
  StateWriter writer;
  log.visitState(writer);
  return writer.take();
}

class RepeatedTurns : public testing::TestWithParam<RepeatedTurnsCase> {};

TEST_P(RepeatedTurns, LeaveTheRingAsNotedOneByOne) {
  const RepeatedTurnsCase& c = GetParam();
  AccessLog each;
  AccessLog once;
  fill(each, c, false);
  fill(once, c, true);
  const std::string lines = each.recentText();
  EXPECT_EQ(once.recentText(), lines);
  EXPECT_EQ(once.recorded().size(), each.recorded().size());
  EXPECT_TRUE(once.recorded().size() == each.recorded().size() &&
              std::equal(once.recorded().begin(), once.recorded().end(), each.recorded().begin(),
                         [](const MmioAccess& a, const MmioAccess& b) {
                           return a.time == b.time && a.address == b.address && a.value == b.value &&
                                  a.size == b.size && a.write == b.write;
                         }));
  // A snapshot holds the same ring, and a restored log reports it.
  const std::vector<std::uint8_t> state = snapshot(once);
  EXPECT_EQ(state, snapshot(each));
  AccessLog restored;
  StateReader reader(state.data(), state.size());
  restored.visitState(reader);
  EXPECT_EQ(restored.recentText(), lines);
  // The line of the run's last access shows its time, 1.65 us a turn on.
  if (c.after == 0 && !c.secondRun) {
    char last[64];
    std::snprintf(last, sizeof last, "%12.3f us",
                  static_cast<double>(turnAccess(2'000'000'000, c.turns - 1, c.ops - 1).time) / 1e6);
    EXPECT_NE(lines.find(last), std::string::npos) << lines;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AccessLog, RepeatedTurns,
    testing::Values(RepeatedTurnsCase{"ShortRunAfterOthers", 1, 3, 6, 0, false, false},
                    RepeatedTurnsCase{"ShortRunOnAnEmptyRing", 2, 2, 0, 0, false, false},
                    RepeatedTurnsCase{"RunFillsTheRingExactly", 2, 4, 3, 0, false, false},
                    RepeatedTurnsCase{"LongRunThenNotes", 1, 1000, 2, 5, false, false},
                    RepeatedTurnsCase{"LongRunOverwrittenWhole", 3, 500, 0, 9, false, false},
                    RepeatedTurnsCase{"ShortRunAfterALongOne", 1, 40, 0, 3, true, false},
                    RepeatedTurnsCase{"TwoOpsRunThenShortRun", 2, 7, 1, 1, true, false},
                    RepeatedTurnsCase{"WhileRecording", 2, 30, 4, 2, true, true}),
    [](const testing::TestParamInfo<RepeatedTurnsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fgsim
