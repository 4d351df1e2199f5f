// The display driver in the virtual board, running the unmodified firmware
// image: bus traffic of the controller start-up as the SSD2119 model latched
// it and the pin and port set-up seen on the peripheral bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hw/tm4c123gh6pm.h"
#include "sim_support/firmware_fixture.h"

namespace {

using fgsim::LcdBusByte;
using fgsim::LcdWord;
using fgsim::Machine;
using fgsim::MmioAccess;
using fgsim::Picos;

constexpr std::uint32_t kPortA = hw::GPIO_PORTA_BASE;
constexpr std::uint32_t kPortB = hw::GPIO_PORTB_BASE;
constexpr std::uint32_t kPortD = hw::GPIO_PORTD_BASE;
constexpr std::uint32_t kPortF = hw::GPIO_PORTF_BASE;
constexpr std::uint32_t kSsi2 = hw::SSI2_BASE;
constexpr std::uint32_t kAllPins = hw::gpio::dataMasked(0xFF);

constexpr std::uint32_t DataAlias(std::uint32_t port, std::uint8_t pins) {
  return port + (std::uint32_t{pins} << 2);
}

bool InPort(std::uint32_t address, std::uint32_t port) { return address >= port && address < port + 0x1000; }

struct Reg {
  std::uint16_t index;
  std::uint16_t value;
};
// The panel's register program, in the order the controller needs it.
const Reg kWake[] = {{0x10, 0x0001}, {0x1E, 0x00BA}, {0x28, 0x0006}, {0x00, 0x0001},
                     {0x01, 0x30EF}, {0x02, 0x0600}, {0x10, 0x0000}};
const Reg kDisplay[] = {{0x11, 0x6830}, {0x07, 0x0033}, {0x0C, 0x0005}, {0x30, 0x0000}, {0x31, 0x0400},
                        {0x32, 0x0106}, {0x33, 0x0700}, {0x34, 0x0002}, {0x35, 0x0702}, {0x36, 0x0707},
                        {0x37, 0x0203}, {0x3A, 0x1400}, {0x3B, 0x0F03}, {0x0D, 0x0007}, {0x0E, 0x3100},
                        {0x44, 0xEF00}, {0x45, 0x0000}, {0x46, 0x013F}, {0x4E, 0x0000}, {0x4F, 0x0000}};

// One board booted up to the moment main binds the drawing context: the
// controller start-up is complete. Shared by the start-up tests (the
// record of a whole start-up is large).
class LcdStartUp : public fgsim::FirmwareTest {
 protected:
  static void SetUpTestSuite() {
    Machine& machine = startSuiteMachine();
    machine.recordMmio(true);
    machine.board().recordLcdBus(true);
    booted_ = machine.runUntilFunction("GrContextInit", fgsim::fromMillis(1000));
  }
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(booted_) << machine().faultReport();
  }

  const std::vector<LcdBusByte>& Bytes() { return board().lcdBusBytes(); }

  static bool booted_;
};
bool LcdStartUp::booted_ = false;

TEST_F(LcdStartUp, FirstFramesAfterResetAreSleepIndexThenItsData) {
  const auto& bytes = Bytes();
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0].value, 0x00);
  EXPECT_EQ(bytes[1].value, 0x10);
  EXPECT_FALSE(bytes[0].data);
  EXPECT_FALSE(bytes[1].data);
  EXPECT_EQ(bytes[0].frame, bytes[1].frame);
  EXPECT_EQ(bytes[2].value, 0x00);
  EXPECT_EQ(bytes[3].value, 0x01);
  EXPECT_TRUE(bytes[2].data);
  EXPECT_TRUE(bytes[3].data);
  EXPECT_EQ(bytes[2].frame, bytes[3].frame);
  EXPECT_GT(bytes[2].frame, bytes[1].frame) << "chip select must rise between index and data";
}

TEST_F(LcdStartUp, RegisterProgramThenExactlyOneScreenOfBlackEachWordItsOwnFrame) {
  std::vector<std::pair<bool, std::uint16_t>> want;
  for (const Reg& r : kWake) want.insert(want.end(), {{false, r.index}, {true, r.value}});
  for (const Reg& r : kDisplay) want.insert(want.end(), {{false, r.index}, {true, r.value}});
  want.push_back({false, 0x22});
  want.insert(want.end(), 76800, {true, 0x0000});

  const std::vector<LcdWord> words = board().lcdWords();
  ASSERT_EQ(words.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(words[i].data, want[i].first) << "word " << i;
    ASSERT_EQ(words[i].value, want[i].second) << "word " << i;
  }
  // Two bytes per frame, high byte first, never more.
  const auto& bytes = Bytes();
  ASSERT_EQ(bytes.size(), 2 * want.size());
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    ASSERT_EQ(bytes[i].frame, bytes[i + 1].frame) << "byte " << i;
    if (i + 2 < bytes.size()) {
      ASSERT_LT(bytes[i + 1].frame, bytes[i + 2].frame) << "byte " << i;
    }
  }
}

TEST_F(LcdStartUp, BusRunsAtTenMegabitsInMode0) {
  // Two bytes of one word go back to back, 10.5 bit times of 100 ns apart: Fss
  // low for the lead-in, 8 bits and the tail (9.5), then high for one between them.
  const auto& bytes = Bytes();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[1].time - bytes[0].time, fgsim::fromMicros(1) * 105 / 100);
  EXPECT_EQ(machine().read32(kSsi2 + hw::ssi::CR0) & 0xFFFF, 0x0107u)
      << "CR0: SCR 1, SPH 0, SPO 0, Freescale, 8 bit";
  EXPECT_EQ(machine().read32(kSsi2 + hw::ssi::CPSR), 2u) << "CPSR";
  EXPECT_EQ(machine().read32(kSsi2 + hw::ssi::CR1), 0x2u) << "CR1: enabled master";
}

TEST_F(LcdStartUp, PortsDAndFAreUnlockedCommittedAndLockedBeforeAnyOtherAccess) {
  for (std::uint32_t port : {kPortD, kPortF}) {
    std::vector<MmioAccess> writes;
    for (const MmioAccess& a : machine().mmioRecord()) {
      if (a.write && InPort(a.address, port)) writes.push_back(a);
    }
    ASSERT_GE(writes.size(), 4u) << std::hex << port;
    EXPECT_EQ(writes[0].address, port + hw::gpio::LOCK);
    EXPECT_EQ(writes[0].value, 0x4C4F434Bu);
    EXPECT_EQ(writes[1].address, port + hw::gpio::CR);
    EXPECT_EQ(writes[1].value, 0xFFu);
    EXPECT_EQ(writes[2].address, port + hw::gpio::LOCK);
    EXPECT_EQ(writes[2].value, 0xB3B0BCB4u);
    for (std::size_t i = 3; i < writes.size(); ++i) {
      EXPECT_NE(writes[i].address, port + hw::gpio::LOCK) << i;
      EXPECT_NE(writes[i].address, port + hw::gpio::CR) << i;
    }
  }
}

TEST_F(LcdStartUp, ResetPulseAndWaitsLastTheirMilliseconds) {
  const auto reset = writesTo(DataAlias(kPortD, 0x80));
  ASSERT_EQ(reset.size(), 2u);
  EXPECT_EQ(reset[0].value, 0x00u);
  EXPECT_EQ(reset[1].value, 0x80u);
  // SysCtlDelay(ms * 13,333) at three cycles a count, plus the few instructions
  // and bus bits around it.
  constexpr Picos kCycle = 25'000;
  constexpr Picos kSlack = fgsim::fromMicros(3);
  auto expectWait = [](Picos from, Picos to, std::uint64_t ms, const char* what) {
    const Picos exact = ms * 13'333 * 3 * kCycle;
    EXPECT_GE(to - from, exact) << what;
    EXPECT_LE(to - from, exact + kSlack) << what;
  };
  expectWait(reset[0].time, reset[1].time, 10, "reset asserted");
  const auto& bytes = Bytes();
  expectWait(reset[1].time, bytes.front().time, 20, "reset recovery");
  // Byte 27 ends the sleep-leave data word (seven register writes of four bytes); byte 28 starts the
  // entry-mode index.
  expectWait(bytes[27].time, bytes[28].time, 30, "wake-up wait");
}

TEST_F(LcdStartUp, BacklightStaysOffUntilTheLastPixelIsOut) {
  const auto light = writesTo(DataAlias(kPortF, 0x04));
  ASSERT_EQ(light.size(), 2u);
  EXPECT_EQ(light[0].value, 0x00u);
  EXPECT_EQ(light[1].value, 0x04u);
  const auto reset = writesTo(DataAlias(kPortD, 0x80));
  ASSERT_FALSE(reset.empty());
  EXPECT_LT(light[0].time, reset[0].time);
  EXPECT_GT(light[1].time, Bytes().back().time);
  EXPECT_TRUE(board().backlightOn());
}

TEST_F(LcdStartUp, LeavesControlLinesHighAndDisplayPinsConfigured) {
  EXPECT_EQ(machine().read32(kPortA + kAllPins) & 0x30, 0x30u) << "CS and D/C high";
  EXPECT_EQ(machine().read32(kPortD + kAllPins) & 0x80, 0x80u) << "reset released";
  EXPECT_EQ(machine().read32(kPortA + hw::gpio::DIR) & 0x30, 0x30u) << "PA4, PA5 outputs";
  EXPECT_EQ(machine().read32(kPortD + hw::gpio::DIR) & 0x80, 0x80u) << "PD7 output";
  EXPECT_EQ(machine().read32(kPortF + hw::gpio::DIR) & 0x04, 0x04u) << "PF2 output";
  EXPECT_EQ(machine().read32(kPortB + hw::gpio::AFSEL) & 0x90, 0x90u) << "PB4, PB7 alternate function";
  EXPECT_EQ(machine().read32(kPortB + hw::gpio::PCTL) & 0xF00F0000, 0x20020000u) << "PB4, PB7 on SSI2";
  EXPECT_EQ(machine().read32(kPortB + hw::gpio::AFSEL) & 0x60, 0x00u) << "PB5, PB6 unused";
}

// A board past its start-up, recording the bus while main shows the splash
// image and builds the home screen.
class LcdOperations : public fgsim::FirmwareTest {
 protected:
  static void SetUpTestSuite() {
    Machine& machine = startSuiteMachine();
    ok_ = machine.runUntilFunction("GrContextInit", fgsim::fromMillis(1000));
    machine.board().recordLcdBus(true);
    ok_ = ok_ && machine.runUntilFunction("homeScreen", fgsim::fromMillis(3000)) &&
          machine.runFor(fgsim::fromMillis(300));
    words_ = machine.board().lcdWords();
  }
  void SetUp() override {
    FirmwareTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ok_) << machine().faultReport();
  }

  static bool ok_;
  static std::vector<LcdWord> words_;
};
bool LcdOperations::ok_ = false;
std::vector<LcdWord> LcdOperations::words_;

using Traffic = std::vector<std::pair<bool, std::uint16_t>>;

// Where `want` occurs in the recorded words, or npos.
std::size_t Find(const std::vector<LcdWord>& words, const Traffic& want) {
  for (std::size_t i = 0; i + want.size() <= words.size(); ++i) {
    std::size_t k = 0;
    while (k < want.size() && words[i + k].data == want[k].first && words[i + k].value == want[k].second) ++k;
    if (k == want.size()) return i;
  }
  return std::string::npos;
}

TEST_F(LcdOperations, BoxFillsNarrowTheWindowFillEveryPixelAndRestoreIt) {
  struct Case {
    const char* name;
    std::uint16_t hStart, hEnd, vWindow, column, line;
    std::size_t pixels;
    std::uint16_t colour;
  };
  const Case cases[] = {
      // Title bar (0, 0)-(319, 29) in 0xB22222.
      {"title bar", 0x0000, 0x013F, 0xEFD2, 0x013F, 0x00EF, 320 * 30, 0xB104},
      // SIN of channel 1, (20, 69)-(89, 108) in 0x00008B.
      {"SIN button", 0x00E6, 0x012B, 0xAA83, 0x012B, 0x00AA, 70 * 40, 0x0011},
  };
  for (const Case& c : cases) {
    Traffic want = {{false, 0x11},  {true, 0x6800}, {false, 0x45},     {true, c.hStart}, {false, 0x46},
                    {true, c.hEnd}, {false, 0x44},  {true, c.vWindow}, {false, 0x4E},    {true, c.column},
                    {false, 0x4F},  {true, c.line}, {false, 0x22}};
    want.insert(want.end(), c.pixels, {true, c.colour});
    want.insert(
        want.end(),
        {{false, 0x45}, {true, 0x0000}, {false, 0x46}, {true, 0x013F}, {false, 0x44}, {true, 0xEF00}});
    EXPECT_NE(Find(words_, want), std::string::npos) << c.name;
  }
}

class LcdFlush : public fgsim::FirmwareTest {};

TEST_F(LcdFlush, SendsNothing) {
  // main flushes right after drawing the splash image and then starts its two-second wait.
  Machine& machine = this->machine();
  ASSERT_TRUE(machine.runUntilFunction("GrImageDraw", fgsim::fromMillis(2000))) << machine.faultReport();
  machine.board().recordLcdBus(true);
  ASSERT_TRUE(machine.runUntilFunction("Kentec320x240x16_SSD2119Flush", fgsim::fromMillis(2000)));
  const std::size_t before = machine.board().lcdBusBytes().size();
  ASSERT_TRUE(machine.runUntilFunction("ms_delay", fgsim::fromMillis(10)));
  EXPECT_EQ(machine.board().lcdBusBytes().size(), before);
}

}  // namespace
