// SSD2119 controller: index/data framing, registers, entry mode, window and
// address counter, display memory and its screen orientation.
#include "board/ssd2119.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace fgsim {
namespace {

class Ssd2119Test : public ::testing::Test {
 protected:
  // The index as the two index bytes 0x00, idx, then each word high byte first.
  void writeRegister(std::uint8_t index, std::uint16_t value) {
    lcd.byte(0x00, false, 0);
    lcd.byte(index, false, 0);
    data(value);
  }
  void data(std::uint16_t value) {
    lcd.byte(static_cast<std::uint8_t>(value >> 8), true, 0);
    lcd.byte(static_cast<std::uint8_t>(value), true, 0);
  }
  void setWindow(int x0, int x1, int y0, int y1) {
    writeRegister(Ssd2119::kRegHorizontalStart, static_cast<std::uint16_t>(x0));
    writeRegister(Ssd2119::kRegHorizontalEnd, static_cast<std::uint16_t>(x1));
    writeRegister(Ssd2119::kRegVerticalWindow, static_cast<std::uint16_t>(y1 << 8 | y0));
  }
  void setAddress(int x, int y) {
    writeRegister(Ssd2119::kRegAddressX, static_cast<std::uint16_t>(x));
    writeRegister(Ssd2119::kRegAddressY, static_cast<std::uint16_t>(y));
  }
  void startRam() {
    lcd.byte(0x00, false, 0);
    lcd.byte(Ssd2119::kRegRamData, false, 0);
  }

  Ssd2119 lcd;
};

TEST_F(Ssd2119Test, PowerOnRegisters) {
  const std::pair<std::uint8_t, std::uint16_t> por[] = {
      {0x00, 0x0000}, {0x01, 0x3AEF}, {0x07, 0x0000}, {0x11, 0x6230},
      {0x44, 0xEF00}, {0x45, 0x0000}, {0x46, 0x013F}, {0x4E, 0x0000},
  };
  for (const auto& [reg, value] : por) EXPECT_EQ(lcd.reg(reg), value) << std::hex << int{reg};
}

TEST_F(Ssd2119Test, IndexBytesSelectAndDataPairsHighFirst) {
  writeRegister(0x07, 0x0033);
  EXPECT_EQ(lcd.index(), 0x07);
  EXPECT_EQ(lcd.reg(0x07), 0x0033);
  writeRegister(0x01, 0x30EF);
  EXPECT_EQ(lcd.reg(0x01), 0x30EF);
  EXPECT_EQ(lcd.reg(0x07), 0x0033);
  EXPECT_EQ(lcd.dataWords(), 2u);
  // A lone data byte waits for its partner; an index byte in between drops it.
  lcd.byte(0x12, true, 0);
  EXPECT_EQ(lcd.dataWords(), 2u);
  lcd.byte(0x02, false, 0);
  data(0x0600);
  EXPECT_EQ(lcd.reg(0x02), 0x0600);
}

TEST_F(Ssd2119Test, RamWritesStoreAtTheCounterAndShowRotatedOnScreen) {
  setAddress(10, 20);
  startRam();
  data(0xF800);
  data(0x07E0);
  EXPECT_EQ(lcd.memory(10, 20), 0xF800);
  // Reset entry mode 0x6230: ID1 = ID0 = 1, AM = 0: along the line, rightwards.
  EXPECT_EQ(lcd.memory(11, 20), 0x07E0);
  EXPECT_EQ(lcd.addressX(), 12);
  EXPECT_EQ(lcd.addressY(), 20);
  // Screen pixel (x, y) is controller column 319 - x, line 239 - y.
  EXPECT_EQ(lcd.screen()[(239 - 20) * 320 + (319 - 10)], 0xF800);
  EXPECT_EQ(lcd.screen()[(239 - 20) * 320 + (319 - 11)], 0x07E0);
  EXPECT_EQ(lcd.screen()[0], 0x0000);
}

struct EntryCase {
  std::uint16_t entry;
  // Where the 2nd, 3rd and 5th word land in a 3 x 2 window at columns 5..7, lines 8..9.
  int x2, y2, x3, y3, x5, y5;
  int startX, startY;
};

TEST_F(Ssd2119Test, EntryModeDirectionsAndWindowWrap) {
  const EntryCase cases[] = {
      // ID1 ID0 AM: horizontal steps, lines down the screen memory.
      {0x0030, 6, 8, 7, 8, 6, 9, 5, 8},  // H+ V+, AM 0
      {0x0010, 6, 9, 7, 9, 6, 8, 5, 9},  // H+ V-
      {0x0020, 6, 8, 5, 8, 6, 9, 7, 8},  // H- V+
      {0x0000, 6, 9, 5, 9, 6, 8, 7, 9},  // H- V-
      // AM 1: vertical first.
      {0x0038, 5, 9, 6, 8, 7, 8, 5, 8},  // H+ V+
      {0x0008, 7, 8, 6, 9, 5, 9, 7, 9},  // H- V-
  };
  for (const EntryCase& c : cases) {
    Ssd2119 fresh;
    lcd = fresh;
    writeRegister(Ssd2119::kRegEntryMode, static_cast<std::uint16_t>(0x6200 | c.entry));
    setWindow(5, 7, 8, 9);
    setAddress(c.startX, c.startY);
    startRam();
    for (std::uint16_t i = 1; i <= 6; ++i) data(i);
    SCOPED_TRACE(::testing::Message() << "entry 0x" << std::hex << c.entry);
    EXPECT_EQ(lcd.memory(c.startX, c.startY), 1);
    EXPECT_EQ(lcd.memory(c.x2, c.y2), 2);
    EXPECT_EQ(lcd.memory(c.x3, c.y3), 3);
    EXPECT_EQ(lcd.memory(c.x5, c.y5), 5);
    // Six words fill the window exactly; the counter is back at its start corner.
    EXPECT_EQ(lcd.addressX(), c.startX);
    EXPECT_EQ(lcd.addressY(), c.startY);
    int inside = 0;
    for (int y = 8; y <= 9; ++y)
      for (int x = 5; x <= 7; ++x) inside += lcd.memory(x, y) != 0;
    EXPECT_EQ(inside, 6);
    EXPECT_EQ(lcd.memory(4, 8), 0);
    EXPECT_EQ(lcd.memory(8, 8), 0);
  }
}

TEST_F(Ssd2119Test, SeventhWordOverwritesTheFirstAfterTheWindowWraps) {
  setWindow(0, 1, 0, 2);
  setAddress(0, 0);
  startRam();
  for (std::uint16_t i = 1; i <= 7; ++i) data(i);
  EXPECT_EQ(lcd.memory(0, 0), 7);
  EXPECT_EQ(lcd.memory(1, 2), 6);
  EXPECT_EQ(lcd.addressX(), 1);
  EXPECT_EQ(lcd.addressY(), 0);
}

TEST_F(Ssd2119Test, ResetRestoresRegistersAndIgnoresTheBus) {
  writeRegister(0x11, 0x6830);
  writeRegister(0x44, 0x1000);
  setAddress(30, 40);
  startRam();
  data(0x1234);
  lcd.setReset(true);
  EXPECT_EQ(lcd.reg(0x11), 0x6230);
  EXPECT_EQ(lcd.reg(0x44), 0xEF00);
  EXPECT_EQ(lcd.addressX(), 0);
  writeRegister(0x07, 0x0033);
  EXPECT_EQ(lcd.reg(0x07), 0x0000) << "no bus access while held in reset";
  lcd.setReset(false);
  writeRegister(0x07, 0x0033);
  EXPECT_EQ(lcd.reg(0x07), 0x0033);
  EXPECT_EQ(lcd.memory(30, 40), 0x1234) << "display memory is not cleared by reset";
}

TEST_F(Ssd2119Test, BusRecordPairsWordsAndNumbersFrames) {
  lcd.record(true);
  lcd.byte(0x00, false, 100);
  lcd.chipSelectReleased();
  lcd.byte(0x22, false, 200);
  lcd.chipSelectReleased();
  lcd.byte(0xAB, true, 300);
  lcd.byte(0xCD, true, 400);
  lcd.chipSelectReleased();
  lcd.byte(0x4F, false, 500);  // a single index byte
  lcd.byte(0x00, true, 600);
  lcd.byte(0x05, true, 700);
  lcd.byte(0x77, true, 800);  // waits for its partner
  ASSERT_EQ(lcd.busBytes().size(), 8u);
  EXPECT_EQ(lcd.busBytes()[2].frame, 2u);
  const std::vector<LcdWord> words = assembleLcdWords(lcd.busBytes());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].value, 0x0022);
  EXPECT_FALSE(words[0].data);
  EXPECT_EQ(words[0].frame, 1u);
  EXPECT_EQ(words[1].value, 0xABCD);
  EXPECT_TRUE(words[1].data);
  EXPECT_EQ(words[1].time, 400u);
  EXPECT_EQ(words[2].value, 0x004F);
  EXPECT_FALSE(words[2].data);
  EXPECT_EQ(words[3].value, 0x0005);
  EXPECT_EQ(lcd.reg(0x4F), 0x0005);
  EXPECT_EQ(lcd.memory(0, 0), 0xABCD);
}

}  // namespace
}  // namespace fgsim
