/*
 * Keeps one GPIO port's registers and derives pin levels from them whenever they are asked for.
 * Firmware writes arrive in writeWord(), which runs the beforeWrite_ hook, updates the register
 * and then notifies the listeners if pins may have changed. Board devices set input levels through
 * setExternal(), which calls no listener, and read the result with pin().
 */
#include "soc/gpio.h"

#include "base/state_archive.h"

namespace fgsim {

// Protected pins start with their CR bit clear: pins 0x1F with locked 0x01 give cr_ = 0x1E.
GpioPort::GpioPort(std::uint8_t pins, std::uint8_t locked)
    : pins_(pins), dr2r_(pins), cr_(static_cast<std::uint8_t>(pins & ~locked)) {}

std::uint8_t GpioPort::inputLevels() const {
  // A pull-up counts only where no pull-down is set, and an outside drive overrides both. A pin
  // with none of these reads 0.
  const std::uint8_t pulled = static_cast<std::uint8_t>(pur_ & ~pdr_);
  return static_cast<std::uint8_t>((externalHigh_ & externalSet_) | (pulled & ~externalSet_));
}

PinState GpioPort::pin(unsigned n) const {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
  const bool output = dir_ & bit;
  return PinState{
      .output = output,
      .level = ((output ? data_ : inputLevels()) & bit) != 0,
      .digital = (den_ & bit) != 0,
      .alternate = (afsel_ & bit) != 0,
      .analog = (amsel_ & bit) != 0,
      .pullUp = (pur_ & bit) != 0,
      .pullDown = (pdr_ & bit) != 0,
      .function = static_cast<std::uint8_t>((pctl_ >> (4 * n)) & 0xFu),
  };
}

void GpioPort::setExternal(unsigned n, Drive level) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
  // kNone clears the bit in both masks, so externalHigh_ never holds a pin that is missing from
  // externalSet_.
  externalSet_ = static_cast<std::uint8_t>(level == Drive::kNone ? externalSet_ & ~bit : externalSet_ | bit);
  externalHigh_ =
      static_cast<std::uint8_t>(level == Drive::kHigh ? externalHigh_ | bit : externalHigh_ & ~bit);
}

void GpioPort::notify() {
  for (const auto& listener : listeners_) listener();
}

std::uint32_t GpioPort::readWord(std::uint32_t offset) {
  if (offset < kDir) {
    // Address bits 9:2 select the pins: offset 0x010 gives mask 0x04, so only pin 2 can read as 1.
    const std::uint8_t mask = static_cast<std::uint8_t>(offset >> 2);
    return ((data_ & dir_) | (inputLevels() & ~dir_)) & mask & pins_;
  }
  switch (offset) {
    case kDir:
      return dir_;
    case kAfsel:
      return afsel_;
    case kDr2r:
      return dr2r_;
    case kDr4r:
      return dr4r_;
    case kDr8r:
      return dr8r_;
    case kOdr:
      return odr_;
    case kPur:
      return pur_;
    case kPdr:
      return pdr_;
    case kDen:
      return den_;
    case kLock:
      return locked_ ? 1u : 0u;
    case kCr:
      return cr_;
    case kAmsel:
      return amsel_;
    case kPctl:
      return pctl_;
    default:
      return store_.get(offset);
  }
}

void GpioPort::writeWord(std::uint32_t offset, std::uint32_t value) {
  const std::uint8_t v = static_cast<std::uint8_t>(value & pins_);
  if (offset < kDir) {
    // Only output pins selected by the address take the new value. With dir_ = 0x0E, data_ = 0x01
    // and 0xFF written at 0x3FC, the latch becomes 0x0F.
    const std::uint8_t writable = static_cast<std::uint8_t>((offset >> 2) & dir_);
    const std::uint8_t latched = static_cast<std::uint8_t>((data_ & ~writable) | (v & writable));
    // Latches rewritten with their own values change no pin, so nobody hears of
    // it: the firmware sets the LCD's D/C line before every word, mostly as it was.
    if (latched == data_) return;
    if (beforeWrite_) beforeWrite_();
    data_ = latched;
    notify();
    return;
  }
  // Runs for any register other than DATA, including those whose case returns without notifying.
  if (beforeWrite_) beforeWrite_();
  // Registers behind the commit control keep the bits whose CR bit is 0.
  auto committed = [this, v](std::uint8_t old) {
    // With cr_ = 0xFE, writing 0x81 over 0x00 leaves 0x80: bit 0 keeps its old value.
    return static_cast<std::uint8_t>((old & ~cr_) | (v & cr_));
  };
  switch (offset) {
    case kDir:
      dir_ = v;
      break;
    case kAfsel:
      afsel_ = committed(afsel_);
      break;
    // Each pad has one drive strength: selecting one clears the other two.
    case kDr2r:
      dr2r_ = v;
      dr4r_ &= static_cast<std::uint8_t>(~v);
      dr8r_ &= static_cast<std::uint8_t>(~v);
      return;
    case kDr4r:
      dr4r_ = v;
      dr2r_ &= static_cast<std::uint8_t>(~v);
      dr8r_ &= static_cast<std::uint8_t>(~v);
      return;
    case kDr8r:
      dr8r_ = v;
      dr2r_ &= static_cast<std::uint8_t>(~v);
      dr4r_ &= static_cast<std::uint8_t>(~v);
      return;
    case kOdr:
      odr_ = v;
      return;  // no level changes: open drain is not modelled
    case kPur:
      pur_ = committed(pur_);
      break;
    case kPdr:
      pdr_ = committed(pdr_);
      break;
    case kDen:
      den_ = committed(den_);
      break;
    case kLock:
      // Compares the full value, since v is cut down to the port's pins. Any word other than the
      // key locks the port again.
      locked_ = value != kUnlockKey;
      return;
    case kCr:
      if (!locked_) cr_ = v;
      return;
    case kAmsel:
      amsel_ = v;
      break;
    case kPctl:
      // Takes value rather than v, because each pin has a four-bit field across the whole word.
      pctl_ = value;
      break;
    default:
      store_.set(offset, value);
      return;
  }
  // Comes after the update so listeners see the new state; it runs even if the register kept its
  // value.
  notify();
}

template <typename Archive>
void GpioPort::visitState(Archive& archive) {
  // Listeners and the beforeWrite_ hook are not part of the state, and nothing is notified here.
  archive(store_, data_, dir_, afsel_, dr2r_, dr4r_, dr8r_, pur_, pdr_, den_, locked_, cr_, odr_, amsel_,
          pctl_, externalSet_, externalHigh_);
}

template void GpioPort::visitState(StateWriter&);
template void GpioPort::visitState(StateReader&);

}  // namespace fgsim
