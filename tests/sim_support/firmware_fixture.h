// A fresh virtual board running the real firmware image for each test, with
// the helpers system tests need. Link `fgsim_test_support` and derive:
//
//   class Boot : public fgsim::FirmwareTest {};
//   TEST_F(Boot, HomeScreen) { runMs(3500); EXPECT_EQ(peekString("screenChar"), "a"); }
//
// Every helper that runs time fails the test (with the fault report) when the
// firmware faults, and when it has accessed a register that no model
// implements (every one, with its address); on a failed test the panel is saved as <test>.png in the
// test's working directory, and the whole board as <test>.fgsnap beside it (the message says how
// to open it in the window or under gdb: fgsim --snapshot-in).
//
// A suite whose tests each look at another part of one long run (a boot's
// bus record, say) shares one board: its SetUpTestSuite calls
// startSuiteMachine() and runs it; every test of the suite then sees that
// machine, and it is dropped when the suite ends.
//
// With FGSIM_COVERAGE_DIR set (make coverage), every board records coverage
// (sim/instruments), written into that folder per test or shared suite.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "instruments/recorded_run.h"

namespace fgsim {

// 0xRRGGBB as the SSD2119 holds it (RGB565, each channel truncated).
constexpr std::uint16_t rgb565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

class FirmwareTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The suite's own board, new from the image; for SetUpTestSuite.
  static Machine& startSuiteMachine();
  static void TearDownTestSuite();

  Machine& machine() { return *machine_; }
  const Machine& machine() const { return *machine_; }
  Board& board() { return machine_->board(); }

  // Emulated time since reset, in milliseconds.
  double nowMs() const { return static_cast<double>(machine_->now()) / 1e9; }
  void runMs(double ms);
  void runUntilMs(double ms);
  // Runs until the function is entered; fails the test when it is not within `timeoutMs`.
  void runUntilFunction(const std::string& function, double timeoutMs);

  // Finger at screen pixel (x, y) for `ms`, then lifted.
  void touch(int x, int y, double ms = 100);
  // Sends `text` to the serial receive line and runs until its last stop bit.
  void type(const std::string& text);
  // Serial output since the previous call.
  std::string uart() { return board().takeSerialOutput(); }

  // A register (or any word) on the bus, read without side effects on the test.
  std::uint32_t reg(std::uint32_t address) const { return machine_->read32(address); }
  // The recorded writes to `address` (with recordMmio on), in order.
  std::vector<MmioAccess> writesTo(std::uint32_t address) const;

  std::uint16_t pixel(int x, int y) const;
  // True when every pixel of the rectangle has `colour`.
  bool filled(int x0, int y0, int x1, int y1, std::uint16_t colour) const;
  void screenshot(const std::string& path) const;

  template <typename T>
  T peek(const std::string& symbol) const;
  // A char array up to its NUL.
  std::string peekString(const std::string& symbol) const;

 private:
  void checkRun();
  static std::unique_ptr<Machine> suiteMachine_;
  static std::unique_ptr<RecordedRun> suiteRecord_;
  std::unique_ptr<Machine> ownMachine_;
  std::unique_ptr<RecordedRun> ownRecord_;  // after its machine: dropped first
  Machine* machine_ = nullptr;
};

template <typename T>
T FirmwareTest::peek(const std::string& symbol) const {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  T value{};
  machine_->readBytes(machine_->symbolAddress(symbol), &value, sizeof value);
  return value;
}

}  // namespace fgsim
