// One GPIO port on the APB (ports A, B, D, F of this board): masked DATA
// addressing, direction, alternate function and pin mux, pad controls,
// analog mode and the LOCK/CR commit protection. Devices on the board read
// each pin's configuration and drive the levels of input pins. Left out:
// open drain (ODR is kept and read back, outputs drive both levels), slew
// rate and drive strength have no effect on levels or timing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "soc/register_store.h"

namespace fgsim {

// What a pin does now, as a device on its wire sees it.
struct PinState {
  bool output;     // DIR
  bool level;      // output latch (DATA) for outputs; the level read back for inputs
  bool digital;    // DEN
  bool alternate;  // AFSEL
  bool analog;     // AMSEL
  bool pullUp;
  bool pullDown;
  std::uint8_t function;  // PCTL PMCn
};

enum class Drive { kLow, kHigh, kNone };

class GpioPort final : public WordDevice<GpioPort> {
 public:
  static constexpr std::uint32_t kPortA = 0x40004000;
  static constexpr std::uint32_t kPortB = 0x40005000;
  static constexpr std::uint32_t kPortD = 0x40007000;
  static constexpr std::uint32_t kPortF = 0x40025000;
  static constexpr std::uint32_t kSize = 0x1000;

  static constexpr std::uint32_t kData = 0x000;  // through 0x3FC: address bits 9:2 are the mask
  static constexpr std::uint32_t kDir = 0x400;
  static constexpr std::uint32_t kAfsel = 0x420;
  static constexpr std::uint32_t kDr2r = 0x500;
  static constexpr std::uint32_t kDr4r = 0x504;
  static constexpr std::uint32_t kDr8r = 0x508;
  static constexpr std::uint32_t kOdr = 0x50C;
  static constexpr std::uint32_t kPur = 0x510;
  static constexpr std::uint32_t kPdr = 0x514;
  static constexpr std::uint32_t kSlr = 0x518;
  static constexpr std::uint32_t kDen = 0x51C;
  static constexpr std::uint32_t kLock = 0x520;
  static constexpr std::uint32_t kCr = 0x524;
  static constexpr std::uint32_t kAmsel = 0x528;
  static constexpr std::uint32_t kPctl = 0x52C;
  static constexpr std::uint32_t kUnlockKey = 0x4C4F434B;

  // `pins`: the pins the port has (port F has PF0..PF4); `locked`: the
  // commit-protected pins (PD7, PF0), whose CR bits are 0 at reset.
  GpioPort(std::uint8_t pins, std::uint8_t locked);

  PinState pin(unsigned n) const;
  // How the chip drives pin n: only a digital, non-alternate output drives.
  // Inline, like routedTo(): the board asks on every LCD frame and control-line write.
  Drive drive(unsigned n) const {
    const unsigned bit = 1u << n;
    if (!(dir_ & den_ & ~afsel_ & bit)) return Drive::kNone;
    return (data_ & bit) ? Drive::kHigh : Drive::kLow;
  }
  // True when pin n is routed to the peripheral signal with mux value `function`:
  // alternate function and digital enable set, PCTL's PMCn field = `function`.
  bool routedTo(unsigned n, std::uint8_t function) const {
    const unsigned bit = 1u << n;
    return (afsel_ & den_ & bit) && ((pctl_ >> (4 * n)) & 0xFu) == function;
  }

  // Level an outside device puts on pin n (read by DATA while the pin is an
  // input); Drive::kNone leaves it to the pull resistors, else 0.
  void setExternal(unsigned n, Drive level);

  // Called after every register write that may have changed a pin's state
  // (a DATA write that leaves every latch as it was is not one).
  void onChange(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  // Called before every such write, while the pins still have their old state.
  void onBeforeWrite(std::function<void()> listener) { beforeWrite_ = std::move(listener); }

  // Snapshots (base/state_archive.h): the model's changing state.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  friend class WordDevice<GpioPort>;
  std::uint32_t readWord(std::uint32_t offset);
  void writeWord(std::uint32_t offset, std::uint32_t value);

  std::uint8_t inputLevels() const;
  void notify();

  std::uint8_t pins_;
  // A GPIO port's register map in the data sheet (what the store may hold).
  static constexpr RegisterRun kRegisterMap[] = {{0x000, 0x420}, {0x500, 0x534}, {0xFD0, 0xFFC}};
  RegisterStore store_{kRegisterMap};
  std::uint8_t data_ = 0;
  std::uint8_t dir_ = 0;
  std::uint8_t afsel_ = 0;
  std::uint8_t dr2r_ = 0xFF;
  std::uint8_t dr4r_ = 0;
  std::uint8_t dr8r_ = 0;
  std::uint8_t pur_ = 0;
  std::uint8_t pdr_ = 0;
  std::uint8_t den_ = 0;
  bool locked_ = true;
  std::uint8_t cr_;
  std::uint8_t odr_ = 0;
  std::uint8_t amsel_ = 0;
  std::uint32_t pctl_ = 0;
  std::uint8_t externalSet_ = 0;   // pins an outside device drives
  std::uint8_t externalHigh_ = 0;  // and the levels it drives
  std::vector<std::function<void()>> listeners_;
  std::function<void()> beforeWrite_;
};

}  // namespace fgsim
