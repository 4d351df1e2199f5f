// Snapshots of the whole board on the firmware image. At each awkward moment
// of one table (a frame on the SSI line, a character half on the serial line
// either way, a finger on the panel, a handler just entered, an interrupt
// pending, the splash delay fast-forwarded), the run from a snapshot, restored
// in the same machine after it ran on and in a fresh machine from the file,
// is the run that never stopped: the same stats line, serial bytes, panel and
// access log. Files of another image, another version, truncated or damaged,
// are refused with their reason.
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/state_archive.h"
#include "core/elf_image.h"
#include "core/machine.h"
#include "frontend/script.h"
#include "sim_support/command_output.h"
#include "sim_support/firmware_fixture.h"

namespace fgsim {
namespace {

constexpr Picos kUs = 1'000'000;
constexpr Picos kMs = 1'000 * kUs;
constexpr std::uint32_t kSsi2Sr = 0x4000A00C;
constexpr std::uint32_t kSsiSrBsy = 1u << 4;
constexpr std::uint32_t kUart0Fr = 0x4000C018;
constexpr std::uint32_t kUartFrBusy = 1u << 3;
constexpr std::uint32_t kNvicIspr0 = 0xE000E200;
constexpr Picos kHomeScreen = 3300 * kMs;  // the splash and its 2 s delay are over

// Small steps until `holds` (at most `steps` of `step`); false when it never did.
bool stepUntil(Machine& m, Picos step, int steps, const std::function<bool()>& holds) {
  for (int i = 0; i < steps; ++i) {
    if (holds()) return true;
    if (!m.runFor(step)) return false;
  }
  return holds();
}

std::string accessText(const std::vector<MmioAccess>& accesses) {
  std::string text;
  char line[64];
  for (const MmioAccess& a : accesses) {
    std::snprintf(line, sizeof line, "%llu %08x %08x %u %d\n", static_cast<unsigned long long>(a.time),
                  a.address, a.value, a.size, a.write);
    text += line;
  }
  return text;
}

struct Outcome {
  std::string stats;
  std::string uart;
  std::vector<std::uint16_t> screen;
  std::string accesses;
};

struct Moment {
  const char* name;
  // Runs a fresh machine to the moment; false when it was not found.
  std::function<bool(Machine&)> reach;
  // The inputs and time after it, the same in every continuation.
  std::function<void(Machine&)> goOn;
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

Outcome finish(Machine& m, const Moment& moment) {
  moment.goOn(m);
  return {formatStats(m.stats(), m.now()), m.board().takeSerialOutput(), m.board().screen(),
          accessText(m.mmioRecord())};
}

void expectSame(const Outcome& got, const Outcome& want, const std::string& which) {
  EXPECT_EQ(got.stats, want.stats) << which;
  EXPECT_EQ(got.uart, want.uart) << which;
  EXPECT_TRUE(got.screen == want.screen) << which << ": the panel differs";
  EXPECT_TRUE(got.accesses == want.accesses) << which << ": the access log differs";
}

const std::vector<Moment>& moments() {
  static const std::vector<Moment> table = {
      {"MidSsiFrame",
       [](Machine& m) {
         m.runUntil(400 * kMs);
         return stepUntil(m, 100'000, 100'000, [&] { return (m.read32(kSsi2Sr) & kSsiSrBsy) != 0; });
       },
       [](Machine& m) { m.runFor(300 * kMs); }},
      {"MidCharacterReceived",
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         m.board().sendSerial("1F5\r");
         return m.runFor(40 * kUs);  // a character takes 86.8 us at 115,200 baud
       },
       [](Machine& m) { m.runFor(200 * kMs); }},
      {"MidCharacterSent",
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         m.board().sendSerial("2A1.5\r");
         return stepUntil(m, 5 * kUs, 20'000, [&] { return (m.read32(kUart0Fr) & kUartFrBusy) != 0; }) &&
                m.runFor(30 * kUs);
       },
       [](Machine& m) {
         m.board().sendSerial("1F7\r");
         m.runFor(200 * kMs);
       }},
      {"DuringTouchPress",
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         m.board().fingerDown(275, 217);  // NEXT
         return m.runFor(40 * kMs);
       },
       [](Machine& m) {
         m.runFor(60 * kMs);
         m.board().fingerUp();
         m.runFor(600 * kMs);
       }},
      {"InsideInterruptHandler",
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         return m.runUntilFunction("TouchScreenIntHandler", 100 * kMs);
       },
       [](Machine& m) {
         m.board().fingerDown(55, 90);
         m.runFor(100 * kMs);
         m.board().fingerUp();
         m.runFor(300 * kMs);
       }},
      {"InterruptPending",
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         return stepUntil(m, kUs, 400'000, [&] { return m.read32(kNvicIspr0) != 0; });
       },
       [](Machine& m) { m.runFor(200 * kMs); }},
      {"SplashDelayFastForwarded", [](Machine& m) { return m.runUntil(1800 * kMs); },
       [](Machine& m) {
         m.runUntil(kHomeScreen);
         m.board().fingerDown(275, 217);
         m.runFor(100 * kMs);
         m.board().fingerUp();
         m.runFor(300 * kMs);
       }},
  };
  return table;
}

class SnapshotRoundTrip : public testing::TestWithParam<Moment> {};

TEST_P(SnapshotRoundTrip, GoesOnAsTheRunThatNeverStopped) {
  const Moment& moment = GetParam();
  Machine machine(FGEN_ELF_PATH);
  ASSERT_TRUE(moment.reach(machine)) << "the moment was not reached";
  ASSERT_FALSE(machine.faulted()) << machine.faultReport();
  machine.recordMmio(true);
  const Snapshot snapshot = machine.snapshot();
  const Outcome uninterrupted = finish(machine, moment);

  machine.restore(snapshot);
  EXPECT_TRUE(machine.snapshot() == snapshot) << "a restored board is not the board that was saved";
  expectSame(finish(machine, moment), uninterrupted, "restored after running on");

  const std::string path = testing::TempDir() + "/" + moment.name + ".fgsnap";
  writeSnapshotFile(path, snapshot);
  Machine fresh(FGEN_ELF_PATH);
  fresh.restore(readSnapshotFile(path));
  expectSame(finish(fresh, moment), uninterrupted, "a fresh machine from the file");
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Moments, SnapshotRoundTrip, testing::ValuesIn(moments()),
                         [](const testing::TestParamInfo<Moment>& info) { return info.param.name; });

// A file fgsim must refuse, and the words its reason names.
struct Refusal {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> spoil;
  const char* reason;
};

TEST(SnapshotFile, RefusedWithItsReason) {
  Machine machine(FGEN_ELF_PATH);
  machine.runUntil(500 * kMs);
  const Snapshot good = machine.snapshot();
  Machine other(TEST_IMAGE_DIR "/delay.elf");
  other.runUntil(kMs);
  const Snapshot ofAnotherImage = other.snapshot();
  const std::vector<Refusal> refusals = {
      {"another image", [&](std::vector<std::uint8_t>& b) { b = ofAnotherImage.bytes; },
       "snapshot of another image"},
      {"another version", [](std::vector<std::uint8_t>& b) { b[8] = kSnapshotVersion + 1; },
       "snapshot format version 4; this fgsim reads version 3"},
      {"not a snapshot", [](std::vector<std::uint8_t>& b) { b[0] = 'F'; }, "not an fgsim snapshot"},
      {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }, "not an fgsim snapshot"},
      {"truncated header", [](std::vector<std::uint8_t>& b) { b.resize(20); }, "truncated in its header"},
      {"truncated state", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }, "snapshot truncated"},
      {"a flipped byte", [](std::vector<std::uint8_t>& b) { b[b.size() / 3] ^= 0x10; }, "checksum"},
  };
  for (const Refusal& r : refusals) {
    Snapshot spoilt = good;
    r.spoil(spoilt.bytes);
    try {
      machine.restore(spoilt);
      ADD_FAILURE() << r.name << ": restored";
    } catch (const StateError& e) {
      EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << r.name << ": " << e.what();
    }
  }
  // A refused snapshot changes nothing that was there.
  machine.restore(good);
  EXPECT_TRUE(machine.snapshot() == good);
}

// A state that passes the checksum but holds what no model can: refused, the board at reset.
TEST(SnapshotFile, ImpossibleStateRefused) {
  Machine machine(FGEN_ELF_PATH);
  machine.runUntil(500 * kMs);
  const Snapshot good = machine.snapshot();
  const std::vector<std::uint8_t> state(good.bytes.begin() + 36, good.bytes.end());
  const std::uint64_t hash = imageHash(ElfImage(FGEN_ELF_PATH));
  for (const std::size_t cut : {std::size_t{0}, state.size() / 2, state.size() - 1}) {
    const std::vector<std::uint8_t> part(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(machine.restore(sealSnapshot(part, hash)), StateError) << "state cut at " << cut;
    EXPECT_EQ(machine.now(), 0u) << "the board after a refused state is at reset";
  }
  std::vector<std::uint8_t> longer = state;
  longer.push_back(0);
  EXPECT_THROW(machine.restore(sealSnapshot(longer, hash)), StateError);
}

// Fails on purpose, only when FailedBoardTest runs it.
class FailingBoard : public FirmwareTest {};
TEST_F(FailingBoard, DISABLED_FailsOnTheHomeScreen) {
  runMs(3300);
  board().fingerDown(275, 217);
  runMs(20);
  ADD_FAILURE() << "failing on purpose";
}

// A failed board test leaves the board as a snapshot file and says how to
// open it; fgsim opens it there, at the moment of the failure.
TEST(FailedBoardTest, LeavesASnapshotThatFgsimOpens) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "failed_board";
  std::filesystem::create_directories(path);
  const std::string folder = std::filesystem::canonical(path).string();
  const std::string report =
      commandOutput("cd " + folder + " && " + std::filesystem::read_symlink("/proc/self/exe").string() +
                    " --gtest_also_run_disabled_tests --gtest_filter='FailingBoard.*' 2>&1");
  const std::string file = folder + "/FailingBoard.DISABLED_FailsOnTheHomeScreen.fgsnap";
  EXPECT_NE(report.find("--snapshot-in " + file), std::string::npos) << report;
  EXPECT_NE(report.find("--headless --gdb 0 --snapshot-in " + file), std::string::npos) << report;

  Machine machine(FGEN_ELF_PATH);
  machine.restore(readSnapshotFile(file));
  EXPECT_EQ(machine.now() / kMs, 3320u);
  EXPECT_EQ(commandOutput("echo 'peek screenChar char' | " FGSIM_BINARY " " FGEN_ELF_PATH
                          " --headless --script - --snapshot-in " +
                          file),
            "peek screenChar \"a\"\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace fgsim
