#include "board/ssd2119.h"

#include "base/state_archive.h"

namespace fgsim {
namespace {

struct PowerOnValue {
  std::uint8_t reg;
  std::uint16_t value;
};

// Registers whose power-on value is not 0.
constexpr PowerOnValue kPowerOn[] = {
    {0x01, 0x3AEF}, {0x03, 0x6A64}, {0x0B, 0x5308}, {0x0C, 0x0004}, {0x0D, 0x0009}, {0x0E, 0x3200},
    {0x10, 0x0001}, {0x11, 0x6230}, {0x12, 0x4D99}, {0x1E, 0x002B}, {0x25, 0x8000}, {0x26, 0x7000},
    {0x28, 0x000A}, {0x29, 0x80C0}, {0x44, 0xEF00}, {0x45, 0x0000}, {0x46, 0x013F},
};

// Entry mode R11: ID1 (bit 5) lines count up, ID0 (bit 4) columns count up,
// AM (bit 3) the counter advances along a column first.
constexpr std::uint16_t kId1 = 1u << 5;
constexpr std::uint16_t kId0 = 1u << 4;
constexpr std::uint16_t kAm = 1u << 3;

}  // namespace

Ssd2119::Ssd2119() : screen_(kColumns * kLines) { resetRegisters(); }

void Ssd2119::resetRegisters() {
  regs_.fill(0);
  for (const auto& [number, value] : kPowerOn) regs_[number] = value;
  index_ = 0;
  highPending_ = false;
  x_ = 0;
  y_ = 0;
}

void Ssd2119::setReset(bool asserted) {
  inReset_ = asserted;
  if (asserted) resetRegisters();
}

void Ssd2119::writeRegister(std::uint16_t word) {
  if (index_ == kRegRamData) {
    if (x_ < kColumns && y_ < kLines) screen_[screenIndexOf(x_, y_)] = word;
    stepAddress();
    return;
  }
  regs_[index_] = word;
  if (index_ == kRegAddressX) x_ = word & 0x1FF;
  if (index_ == kRegAddressY) y_ = word & 0xFF;
}

// The window is [HSA, HEA] x [VSA, VEA]. Stepping out of it along the fast
// axis returns to that axis's start edge and steps the slow axis; stepping the
// slow axis out returns it to its start edge too.
void Ssd2119::stepAddress() {
  const std::uint16_t mode = regs_[kRegEntryMode];
  const int hsa = regs_[kRegHorizontalStart] & 0x1FF;
  const int hea = regs_[kRegHorizontalEnd] & 0x1FF;
  const int vsa = regs_[kRegVerticalWindow] & 0xFF;
  const int vea = regs_[kRegVerticalWindow] >> 8;
  const int dx = (mode & kId0) ? 1 : -1;
  const int dy = (mode & kId1) ? 1 : -1;
  auto step = [](int& pos, int delta, int start, int end) {
    pos += delta;
    if (pos > end || pos < start) {
      pos = delta > 0 ? start : end;
      return true;
    }
    return false;
  };
  if (mode & kAm) {
    if (step(y_, dy, vsa, vea)) step(x_, dx, hsa, hea);
  } else {
    if (step(x_, dx, hsa, hea)) step(y_, dy, vsa, vea);
  }
}

std::vector<LcdWord> assembleLcdWords(const std::vector<LcdBusByte>& bytes) {
  std::vector<LcdWord> words;
  const LcdBusByte* pending = nullptr;
  for (const LcdBusByte& b : bytes) {
    if (pending && pending->data == b.data) {
      words.push_back(
          LcdWord{b.time, static_cast<std::uint16_t>(pending->value << 8 | b.value), b.data, b.frame});
      pending = nullptr;
      continue;
    }
    if (pending && !pending->data) {
      words.push_back(LcdWord{pending->time, pending->value, false, pending->frame});
    }
    pending = &b;
  }
  if (pending && !pending->data)
    words.push_back(LcdWord{pending->time, pending->value, false, pending->frame});
  return words;
}

template <typename Archive>
void Ssd2119::visitState(Archive& archive) {
  archive(regs_, index_, highPending_, high_, x_, y_, inReset_, frame_, dataWords_, screen_, recording_);
  archive.items(bus_, [](Archive& a, LcdBusByte& b) { a(b.time, b.value, b.data, b.frame); });
  archive.check(screen_.size() == std::size_t{kScreenWidth} * kScreenHeight && x_ >= 0 && x_ < 512 &&
                    y_ >= 0 && y_ < 256,
                "the LCD's frame buffer or address out of range");
}

template void Ssd2119::visitState(StateWriter&);
template void Ssd2119::visitState(StateReader&);

}  // namespace fgsim
