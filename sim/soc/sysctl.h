// System control block (0x400FE000): the clock tree selected by RCC/RCC2, the
// PLL lock flag and the run-mode clock gates with their ready flags.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/scheduler.h"
#include "soc/interrupt_registers.h"
#include "soc/register_store.h"

namespace fgsim {

// The clock that a pair of RCC/RCC2 values selects, in Hz. 0 when the selection
// has no defined rate (a reserved crystal code with the main oscillator).
std::uint32_t systemClockOf(std::uint32_t rcc, std::uint32_t rcc2);

class SysCtl final : public WordDevice<SysCtl> {
 public:
  static constexpr std::uint32_t kBase = 0x400FE000;
  static constexpr std::uint32_t kSize = 0x1000;

  static constexpr std::uint32_t kRis = 0x050;
  static constexpr std::uint32_t kImc = 0x054;
  static constexpr std::uint32_t kMisc = 0x058;
  static constexpr std::uint32_t kRcc = 0x060;
  static constexpr std::uint32_t kRcc2 = 0x070;
  static constexpr std::uint32_t kRcgcTimer = 0x604;
  static constexpr std::uint32_t kRcgcGpio = 0x608;
  static constexpr std::uint32_t kRcgcUart = 0x618;
  static constexpr std::uint32_t kRcgcSsi = 0x61C;
  static constexpr std::uint32_t kRcgcAdc = 0x638;
  // The run-mode gates RCGCx span 0x600..0x67C; each ready register PRx sits 0x400 above its gate.
  static constexpr std::uint32_t kGatesBegin = 0x600;
  static constexpr std::uint32_t kGatesEnd = 0x680;
  static constexpr std::uint32_t kReadyOffset = 0x400;

  static constexpr std::uint32_t kRccReset = 0x078E3AD1;
  static constexpr std::uint32_t kRcc2Reset = 0x07C06810;
  static constexpr std::uint32_t kPlllris = 1u << 6;

  // The PLL reports lock this long after it is powered up. The chip's lock
  // time is not among our facts; this is short against any clock set-up loop.
  static constexpr Picos kPllLockTime = fromMicros(10);

  explicit SysCtl(Scheduler& scheduler) : scheduler_(scheduler) {}

  // The system clock RCC/RCC2 select now, in Hz (decoded at their writes).
  std::uint32_t systemClockHz() const { return clockHz_; }
  // Called after each RCC or RCC2 write that changed the system clock.
  void onClockChanged(std::function<void()> listener) { clockChanged_ = std::move(listener); }
  // True once the gate bit `bit` of the gate register at `gateOffset` is set.
  bool clocked(std::uint32_t gateOffset, unsigned bit) const;

  // Snapshots (base/state_archive.h): the model's changing state, its pending event included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<SysCtl>;
  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value);

  bool pllPoweredDown() const;
  void pllPowerChanged(bool wasDown);
  void pllLocked() { interrupts_.raw |= kPlllris; }

  Scheduler& scheduler_;
  RegisterStore store_;  // without a map: every offset counts as one of the block's many registers
  std::array<std::uint32_t, (kGatesEnd - kGatesBegin) / 4> gates_{};
  std::uint32_t rcc_ = kRccReset;
  std::uint32_t rcc2_ = kRcc2Reset;
  std::uint32_t clockHz_ = systemClockOf(kRccReset, kRcc2Reset);
  std::function<void()> clockChanged_;
  InterruptRegisters interrupts_{{kRis, kImc, kMisc, kMisc, ~0u, ~0u}};
  Scheduler::EventId lockEvent_ = 0;
};

}  // namespace fgsim
