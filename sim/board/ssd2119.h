// The SSD2119 LCD controller in its 4-wire 8-bit SPI mode: bytes framed by
// chip select, each sampled as index or data by the D/C line, data paired
// into 16-bit words (high byte first). It keeps the registers written, the
// entry mode, window and address counter, and 320 x 240 RGB565 display memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/board.h"

namespace fgsim {

class Ssd2119 {
 public:
  static constexpr int kColumns = 320;  // controller X, 0..0x13F
  static constexpr int kLines = 240;    // controller Y, 0..0xEF

  static constexpr std::uint8_t kRegEntryMode = 0x11;
  static constexpr std::uint8_t kRegRamData = 0x22;
  static constexpr std::uint8_t kRegVerticalWindow = 0x44;
  static constexpr std::uint8_t kRegHorizontalStart = 0x45;
  static constexpr std::uint8_t kRegHorizontalEnd = 0x46;
  static constexpr std::uint8_t kRegAddressX = 0x4E;
  static constexpr std::uint8_t kRegAddressY = 0x4F;

  Ssd2119();

  // A byte latched while chip select was low; `data` is the D/C level.
  // Inline: it runs for every byte of every pixel.
  void byte(std::uint8_t value, bool data, Picos time) {
    if (inReset_) return;
    if (recording_) bus_.push_back(LcdBusByte{time, value, data, frame_});
    if (!data) {
      index_ = value;
      highPending_ = false;
      return;
    }
    if (!highPending_) {
      high_ = value;
      highPending_ = true;
      return;
    }
    highPending_ = false;
    ++dataWords_;
    writeRegister(static_cast<std::uint16_t>(high_ << 8 | value));
  }
  // Chip select rose: the frame ends (bytes pair across frames).
  void chipSelectReleased() { ++frame_; }
  // The reset line: held low, the registers return to their power-on values.
  void setReset(bool asserted);

  std::uint16_t reg(std::uint8_t index) const { return regs_[index]; }
  std::uint8_t index() const { return index_; }
  int addressX() const { return x_; }
  int addressY() const { return y_; }
  // Display memory at controller column `x`, line `y`.
  std::uint16_t memory(int x, int y) const { return screen_[screenIndexOf(x, y)]; }
  // The same memory in screen orientation: screen pixel (x, y) is column 319 - x, line 239 - y.
  const std::vector<std::uint16_t>& screen() const { return screen_; }
  std::uint64_t dataWords() const { return dataWords_; }

  void record(bool on) { recording_ = on; }
  const std::vector<LcdBusByte>& busBytes() const { return bus_; }
  void clearRecord() { bus_.clear(); }

  static int screenIndexOf(int column, int line) {
    return (kLines - 1 - line) * kColumns + (kColumns - 1 - column);
  }

  // Snapshots (base/state_archive.h): the model's changing state, the frame buffer included.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  void resetRegisters();
  void writeRegister(std::uint16_t word);
  void stepAddress();

  std::array<std::uint16_t, 256> regs_{};
  std::uint8_t index_ = 0;
  bool highPending_ = false;
  std::uint8_t high_ = 0;
  int x_ = 0;
  int y_ = 0;
  bool inReset_ = false;
  std::uint32_t frame_ = 0;
  std::uint64_t dataWords_ = 0;
  std::vector<std::uint16_t> screen_;
  bool recording_ = false;
  std::vector<LcdBusByte> bus_;
};

// Pairs a bus record into the words the controller assembled: data bytes two
// by two (high first), each run of index bytes likewise (a lone index byte is
// a word of its own). A data byte still waiting for its partner is not listed.
std::vector<LcdWord> assembleLcdWords(const std::vector<LcdBusByte>& bytes);

}  // namespace fgsim
