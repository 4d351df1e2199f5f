/*
 * Gives each test a simulated board, either its own or one shared by the suite, and reports what
 * went wrong on it. SetUp points machine_ at whichever board applies, and the helpers work through
 * that pointer. Those that advance time finish with checkRun, which turns firmware faults and
 * unmodelled register accesses into test failures. TearDown writes the coverage of a test's own
 * board and, after a failure, a picture and a snapshot; a shared board's coverage is written when
 * its suite ends.
 */
#include "sim_support/firmware_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frontend/panel_image.h"

namespace fgsim {

namespace {

// One millisecond is 1e9 ps, so 0.5 ms gives 500,000,000. Rounding keeps a product just below a
// whole number from losing a picosecond.
Picos picosOfMs(double ms) { return static_cast<Picos>(std::llround(ms * 1e9)); }

// An empty variable counts as unset; null means that nothing is recorded.
const char* coverageDir() {
  const char* dir = std::getenv("FGSIM_COVERAGE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// Returns null when coverage is off, so callers test the pointer before writing. Recording starts
// before the caller runs the new machine, so the boot is included.
std::unique_ptr<RecordedRun> recordIfAsked(Machine& machine) {
  if (coverageDir() == nullptr) return nullptr;
  auto record = std::make_unique<RecordedRun>(machine, FGEN_ELF_PATH);
  record->start();
  return record;
}

// <dir>/<name>-<pid>.info: test programs run in parallel.
void writeRecord(RecordedRun& record, std::string name) {
  // Names of parameterised tests contain slashes, which would otherwise be read as folders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  record.writeCoverage(std::string(coverageDir()) + "/" + name + "-" + std::to_string(getpid()) + ".info");
}

}  // namespace

std::unique_ptr<Machine> FirmwareTest::suiteMachine_;
std::unique_ptr<RecordedRun> FirmwareTest::suiteRecord_;

// Has to run before the suite's first SetUp, which chooses the shared board only if it already
// exists.
Machine& FirmwareTest::startSuiteMachine() {
  suiteMachine_ = std::make_unique<Machine>(FGEN_ELF_PATH);
  suiteRecord_ = recordIfAsked(*suiteMachine_);
  return *suiteMachine_;
}

void FirmwareTest::TearDownTestSuite() {
  if (suiteRecord_)
    writeRecord(*suiteRecord_, testing::UnitTest::GetInstance()->current_test_suite()->name());
  // The record goes before the machine it was made from.
  suiteRecord_.reset();
  suiteMachine_.reset();
}

void FirmwareTest::SetUp() {
  // A failure here leaves machine_ null and GoogleTest skips the test body but still calls
  // TearDown, which therefore checks the pointer.
  ASSERT_TRUE(std::ifstream(FGEN_ELF_PATH).good())
      << FGEN_ELF_PATH << ": firmware image missing (make firmware)";
  if (suiteMachine_) {
    machine_ = suiteMachine_.get();
    return;
  }
  ownMachine_ = std::make_unique<Machine>(FGEN_ELF_PATH);
  ownRecord_ = recordIfAsked(*ownMachine_);
  machine_ = ownMachine_.get();
}

void FirmwareTest::TearDown() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  if (ownRecord_) writeRecord(*ownRecord_, std::string(info->test_suite_name()) + "." + info->name());
  if (!HasFailure() || !machine_) return;
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  screenshot(name + ".png");
  std::fprintf(stderr, "panel at the failure: %s.png\n", name.c_str());
  // The whole board at the failure, to look at it in the window or under gdb.
  const std::string snapshot = std::filesystem::absolute(name + ".fgsnap").string();
  try {
    writeSnapshotFile(snapshot, machine_->snapshot());
    std::fprintf(stderr,
                 "board at the failure: %s\n  open it: build/fgsim build/fgen.elf --snapshot-in %s\n"
                 "  under gdb: build/fgsim build/fgen.elf --headless --gdb 0 --snapshot-in %s\n",
                 snapshot.c_str(), snapshot.c_str(), snapshot.c_str());
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "no snapshot of the board at the failure: %s\n", e.what());
  }
}

void FirmwareTest::checkRun() {
  // FAIL returns from this function only, so a fault hides the register list below, while the
  // calling helper and the test carry on.
  if (machine_->faulted()) FAIL() << machine_->faultReport();
  // A driver call that reaches a register no model implements would pass on a model that ignores it.
  for (const auto& [address, count] : machine_->unmodelledAccesses()) {
    ADD_FAILURE() << "the firmware accessed the register at 0x" << std::hex << address << std::dec << " "
                  << count << " times; no model implements it";
  }
}

void FirmwareTest::runMs(double ms) {
  machine_->runFor(picosOfMs(ms));
  checkRun();
}

void FirmwareTest::runUntilMs(double ms) {
  machine_->runUntil(picosOfMs(ms));
  checkRun();
}

void FirmwareTest::runUntilFunction(const std::string& function, double timeoutMs) {
  const bool reached = machine_->runUntilFunction(function, picosOfMs(timeoutMs));
  // Checked before the timeout, so a fault that kept the function from being reached is reported
  // first.
  checkRun();
  if (!reached) FAIL() << function << " not entered within " << timeoutMs << " ms";
}

void FirmwareTest::touch(int x, int y, double ms) {
  board().fingerDown(x, y);
  runMs(ms);
  // No time runs after the lift, so the firmware can notice it only in the next run.
  board().fingerUp();
}

void FirmwareTest::type(const std::string& text) {
  const Picos end = board().sendSerial(text);
  // Skipped when the last stop bit is not in the future, so time is never asked to go back.
  if (end > machine_->now()) machine_->runUntil(end);
  checkRun();
}

std::vector<MmioAccess> FirmwareTest::writesTo(std::uint32_t address) const {
  std::vector<MmioAccess> writes;
  for (const MmioAccess& access : machine_->mmioRecord()) {
    if (access.write && access.address == address) writes.push_back(access);
  }
  return writes;
}

std::uint16_t FirmwareTest::pixel(int x, int y) const {
  // Row by row: an x equal to kScreenWidth reads the first pixel of the next row.
  return machine_->board().screen().at(static_cast<std::size_t>(y) * kScreenWidth + x);
}

bool FirmwareTest::filled(int x0, int y0, int x1, int y1, std::uint16_t colour) const {
  // Both corners are included; a rectangle with x1 < x0 or y1 < y0 has no pixels and counts as
  // filled.
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (pixel(x, y) != colour) return false;
    }
  }
  return true;
}

void FirmwareTest::screenshot(const std::string& path) const {
  writePanelPng(path, machine_->board().screen(), machine_->board().backlightOn(), 1);
}

std::string FirmwareTest::peekString(const std::string& symbol) const {
  std::string text;
  const std::uint32_t at = machine_->symbolAddress(symbol);
  // The symbol's size bounds the read when the array holds no NUL; a symbol of size 0 still has
  // one byte read.
  const std::uint32_t size = std::max<std::uint32_t>(machine_->symbolSize(symbol), 1);
  for (std::uint32_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(machine_->read8(at + i));
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace fgsim
