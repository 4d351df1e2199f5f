/*
 * Turns writes to RCC and RCC2 into a system clock rate and tells a listener when that rate
 * changes. systemClockOf() works from the two register values alone; writeWord() stores a value,
 * follows the PLL's power state and then recomputes the rate. Powering the PLL up books an event
 * that raises the lock flag later. Clock gates, their ready mirrors, interrupt registers and plain
 * storage share the same read and write paths but leave the clock alone.
 */
#include "soc/sysctl.h"

#include "base/state_archive.h"
#include "soc/clocks.h"

namespace fgsim {
namespace {

constexpr std::uint32_t kLfioscHz = 30'000;  // nominal; it is not trimmed
constexpr std::uint32_t kRtcOscHz = 32'768;
constexpr std::uint32_t kPllHz = 400'000'000;

// Both ends are inclusive: bits(0x078E3AD1, 10, 6) shifts by 6, masks with 0x1F and gives 0x0B.
constexpr std::uint32_t bits(std::uint32_t value, unsigned high, unsigned low) {
  return (value >> low) & ((1u << (high - low + 1)) - 1u);
}

// Crystal frequencies for RCC.XTAL codes 0x06..0x1A.
constexpr std::uint32_t kCrystalHz[] = {
    4'000'000,  4'096'000,  4'915'200,  5'000'000,  5'120'000,  6'000'000,  6'144'000,
    7'372'800,  8'000'000,  8'192'000,  10'000'000, 12'000'000, 12'288'000, 13'560'000,
    14'318'180, 16'000'000, 16'384'000, 18'000'000, 20'000'000, 24'000'000, 25'000'000};
static_assert(sizeof(kCrystalHz) / sizeof(kCrystalHz[0]) == 0x1A - 0x06 + 1);
static_assert(kCrystalHz[0x15 - 0x06] == 16'000'000);

std::uint32_t crystalHz(std::uint32_t xtal) {
  if (xtal < 0x06 || xtal > 0x1A) return 0;
  return kCrystalHz[xtal - 0x06];
}

// 0 means the selection has no defined rate; it stays 0 through the divider in systemClockOf().
std::uint32_t oscillatorHz(std::uint32_t oscsrc, std::uint32_t xtal) {
  switch (oscsrc) {
    case 0:
      return crystalHz(xtal);
    case 1:
      return kPioscHz;
    case 2:
      return kPioscHz / 4;
    case 3:
      return kLfioscHz;
    case 7:
      return kRtcOscHz;
    default:
      return 0;
  }
}

// isReadyRegister() passes offset - 0x400; for smaller offsets the unsigned result wraps far above
// kGatesEnd, so they fail the test too.
constexpr bool isGate(std::uint32_t offset) {
  return offset >= SysCtl::kGatesBegin && offset < SysCtl::kGatesEnd;
}
// PRx registers (0xA00..0xA7C) mirror the gates RCGCx (0x600..0x67C): a
// module reads ready as soon as its clock is on.
constexpr bool isReadyRegister(std::uint32_t offset) { return isGate(offset - SysCtl::kReadyOffset); }

}  // namespace

// With the reset values RCC2 is not in use, BYPASS is set, OSCSRC is 1 and USESYSDIV is clear, so
// the result is kPioscHz undivided.
std::uint32_t systemClockOf(std::uint32_t rcc, std::uint32_t rcc2) {
  const bool useRcc2 = (rcc2 >> 31) & 1u;
  const bool useSysdiv = (rcc >> 22) & 1u;
  const std::uint32_t xtal = bits(rcc, 10, 6);
  const bool bypass = useRcc2 ? ((rcc2 >> 11) & 1u) : ((rcc >> 11) & 1u);
  const std::uint32_t oscsrc = useRcc2 ? bits(rcc2, 6, 4) : bits(rcc, 5, 4);
  const std::uint32_t sysdiv = useRcc2 ? bits(rcc2, 28, 23) : bits(rcc, 26, 23);
  if (bypass) {
    const std::uint32_t osc = oscillatorHz(oscsrc, xtal);
    return useSysdiv ? osc / (sysdiv + 1) : osc;
  }
  // The PLL always runs through the divider.
  if (useRcc2 && ((rcc2 >> 30) & 1u)) {
    // The extra low bit allows odd divisors of 400 MHz: SYSDIV2 = 2 with the bit clear gives 4,
    // hence 400 / 5 = 80 MHz.
    const std::uint32_t divisor = sysdiv * 2 + ((rcc2 >> 22) & 1u);
    return kPllHz / (divisor + 1);
  }
  return kPllHz / 2 / (sysdiv + 1);
}

// gateOffset must lie in the gate range, as it indexes the array directly: 0x61C gives entry 7.
bool SysCtl::clocked(std::uint32_t gateOffset, unsigned bit) const {
  return (gates_[(gateOffset - kGatesBegin) / 4] >> bit) & 1u;
}

bool SysCtl::pllPoweredDown() const {
  const bool useRcc2 = (rcc2_ >> 31) & 1u;
  return useRcc2 ? ((rcc2_ >> 13) & 1u) : ((rcc_ >> 13) & 1u);
}

// Acts on a change only, which may also come from RCC2 taking over from RCC. Cancelling first
// means that a PLL powered down before its lock time never reports lock.
void SysCtl::pllPowerChanged(bool wasDown) {
  const bool down = pllPoweredDown();
  if (down == wasDown) return;
  scheduler_.cancel(lockEvent_);
  if (down) {
    interrupts_.raw &= ~kPlllris;
    return;
  }
  lockEvent_ = scheduler_.after(kPllLockTime, [this] { pllLocked(); });
}

std::uint32_t SysCtl::readWord(std::uint32_t offset) {
  std::uint32_t value = 0;
  if (interrupts_.read(offset, value)) return value;
  switch (offset) {
    case kRcc:
      return rcc_;
    case kRcc2:
      return rcc2_;
    default:
      break;
  }
  if (isGate(offset)) return gates_[(offset - kGatesBegin) / 4];
  if (isReadyRegister(offset)) return gates_[(offset - kReadyOffset - kGatesBegin) / 4];
  return store_.get(offset);
}

void SysCtl::writeWord(std::uint32_t offset, std::uint32_t value) {
  if (interrupts_.write(offset, value)) return;
  // Must be taken before the assignment below, or pllPowerChanged() would see no change.
  const bool wasDown = pllPoweredDown();
  switch (offset) {
    case kRcc:
      rcc_ = value;
      break;
    case kRcc2:
      rcc2_ = value;
      break;
    default:
      if (isGate(offset)) {
        gates_[(offset - kGatesBegin) / 4] = value;
      } else if (!isReadyRegister(offset)) {  // those are read-only
        store_.set(offset, value);
      }
      return;
  }
  pllPowerChanged(wasDown);
  const std::uint32_t hz = systemClockOf(rcc_, rcc2_);
  if (hz == clockHz_) return;
  // Stored before the call, so a listener that asks systemClockHz() gets the new rate.
  clockHz_ = hz;
  if (clockChanged_) clockChanged_();
}

template <typename Archive>
void SysCtl::visitState(Archive& archive) {
  archive(store_, gates_, rcc_, rcc2_, clockHz_, interrupts_);
  // The callback is supplied again here because only the event's timing can be part of a snapshot.
  archive.event(scheduler_, lockEvent_, [this] { pllLocked(); });
}

template void SysCtl::visitState(StateWriter&);
template void SysCtl::visitState(StateReader&);

}  // namespace fgsim
