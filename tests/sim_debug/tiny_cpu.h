// A fake debug target for the gdb server's tests: a CPU that runs a handful of
// real Thumb instructions, so gdb-multiarch can disassemble and step it.
//
//   flash 0x00000000-0x000000FF  read-only; the vector table, then the program below
//   SRAM  0x20000000-0x200003FF
//
//   0x08  movs r0, #0
//   0x0A  movs r1, #0x20
//   0x0C  lsls r1, r1, #24      r1 = 0x20000000
//   0x0E  loop: adds r0, #1
//   0x10  str r0, [r1, #4]      the counter to 0x20000004
//   0x12  ldr r2, [r1, #8]      reads 0x20000008
//   0x14  b loop
//
// Decoded: movs/adds/lsls immediate, str/ldr with an immediate offset, b, nop,
// and bkpt #N, which ends the program with exit code N; anything else faults.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "debug/debug_points.h"
#include "debug/debug_target.h"

namespace fgsim {

class TinyCpu : public DebugTarget {
 public:
  static constexpr std::uint32_t kFlashSize = 0x100;
  static constexpr std::uint32_t kSramBase = 0x20000000;
  static constexpr std::uint32_t kSramSize = 0x400;
  static constexpr std::uint32_t kLoop = 0x0E;
  static constexpr std::uint32_t kStore = 0x10;
  static constexpr std::uint32_t kLoad = 0x12;
  static constexpr std::uint32_t kCounter = kSramBase + 4;
  static constexpr std::uint32_t kLoaded = kSramBase + 8;
  // Instructions per resume() slice: small, so a free run spans many slices.
  static constexpr int kSliceInstructions = 1000;

  TinyCpu();

  bool readRegister(int number, std::uint64_t& value) override;
  bool writeRegister(int number, std::uint64_t value) override;
  bool readMemory(std::uint32_t address, std::span<std::uint8_t> out) override;
  bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool insertBreakpoint(std::uint32_t address) override;
  bool removeBreakpoint(std::uint32_t address) override;
  bool insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;
  bool removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) override;
  std::optional<StopReason> resume(ResumeMode mode) override;
  void requestInterrupt() override { interruptRequested_ = true; }
  void reset() override;
  MonitorAnswer monitor(const std::string& command) override;

  std::uint64_t instructions() const { return instructions_; }
  std::uint64_t slices() const { return slices_; }
  const DebugPoints& points() const { return points_; }

 private:
  std::uint8_t* byteAt(std::uint32_t address);
  // Runs the instruction at the PC; a stop when it faults, exits or would hit a watchpoint.
  std::optional<StopReason> execute();

  std::array<std::uint64_t, 40> registers_{};
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> sram_;
  DebugPoints points_;
  std::atomic<bool> interruptRequested_ = false;
  std::uint64_t instructions_ = 0;
  std::uint64_t slices_ = 0;
};

}  // namespace fgsim
