// The board's wiring: the LCD on SSI2 with its GPIO lines, the serial
// terminal on PA0/PA1 and the touch panel on PD0, PD1, PF4, PA2 with ADC0
// paced by Timer1, all reached through the registers the Board maps.
#include "board/board.h"

#include <gtest/gtest.h>

#include "board/touch_panel.h"
#include "model_harness.h"
#include "soc/adc.h"
#include "soc/gpio.h"
#include "soc/ssi.h"
#include "soc/sysctl.h"
#include "soc/timer.h"
#include "soc/uart.h"

namespace fgsim {
namespace {

constexpr std::uint32_t data(std::uint8_t mask) { return std::uint32_t{mask} << 2; }

class BoardTest : public ::testing::Test {
 protected:
  BoardTest() : board(scheduler, irqs) { board.mapInto(bus); }

  std::uint32_t rd(std::uint32_t a) { return bus.read(a); }
  void wr(std::uint32_t a, std::uint32_t v) { bus.write(a, v); }
  void orBits(std::uint32_t a, std::uint32_t v) { wr(a, rd(a) | v); }
  void clearBits(std::uint32_t a, std::uint32_t v) { wr(a, rd(a) & ~v); }
  void run(Picos d) { scheduler.runUntil(scheduler.now() + d); }

  // 40 MHz from the PLL: SYSDIV 4, 16 MHz crystal, BYPASS 0, PWRDN 0.
  void clock40MHz() { wr(SysCtl::kBase + SysCtl::kRcc, (4u << 23) | (1u << 22) | (0x15u << 6)); }

  // PB4/PB7 as SSI2 clock and data, PA4/PA5 outputs, SSI2 master 8-bit at 10 MHz.
  void lcdBus() {
    clock40MHz();
    orBits(GpioPort::kPortB + GpioPort::kAfsel, 0x90);
    orBits(GpioPort::kPortB + GpioPort::kPctl, 0x20020000);
    orBits(GpioPort::kPortB + GpioPort::kDen, 0x90);
    // Latch CS high before the pins drive, so no select glitch opens a frame.
    orBits(GpioPort::kPortA + GpioPort::kDir, 0x30);
    wr(GpioPort::kPortA + data(0x30), 0x10);
    orBits(GpioPort::kPortA + GpioPort::kDen, 0x30);
    wr(Ssi::kSsi2 + Ssi::kCr1, 0);
    wr(Ssi::kSsi2 + Ssi::kCr0, 0x0007);
    wr(Ssi::kSsi2 + Ssi::kCpsr, 4);  // 40 MHz / 4 = 10 MHz
    wr(Ssi::kSsi2 + Ssi::kCr1, 0x2);
  }
  // One byte in its own chip-select frame, waiting for BSY before moving CS.
  void lcdByte(std::uint8_t value, bool isData) {
    wr(GpioPort::kPortA + data(0x20), isData ? 0x20 : 0);
    wr(GpioPort::kPortA + data(0x10), 0);
    wr(Ssi::kSsi2 + Ssi::kDr, value);
    while (rd(Ssi::kSsi2 + Ssi::kSr) & 0x10) run(fromNanos(100));
    wr(GpioPort::kPortA + data(0x10), 0x10);
  }
  static constexpr Picos fromNanos(std::uint64_t ns) { return ns * 1000; }

  // 115,200 nominal from PIOSC, 8N1, FIFOs off; PA0/PA1 as U0Rx/U0Tx.
  void console(bool routeReceive = true) {
    const std::uint8_t pins = routeReceive ? 0x03 : 0x02;
    orBits(GpioPort::kPortA + GpioPort::kAfsel, pins);
    orBits(GpioPort::kPortA + GpioPort::kPctl, routeReceive ? 0x11 : 0x10);
    orBits(GpioPort::kPortA + GpioPort::kDen, pins);
    wr(Uart::kUart0 + Uart::kCtl, 0);
    wr(Uart::kUart0 + Uart::kCc, 5);
    wr(Uart::kUart0 + Uart::kIbrd, 8);
    wr(Uart::kUart0 + Uart::kFbrd, 44);
    wr(Uart::kUart0 + Uart::kLcrh, 0x60);
    wr(Uart::kUart0 + Uart::kCtl, 0x301);
  }

  Scheduler scheduler;
  test::RecordingIrqs irqs;
  test::MapBus bus;
  Board board;
};

TEST_F(BoardTest, MapsEveryPeripheralBlock) {
  for (std::uint32_t base : {SysCtl::kBase, GpioPort::kPortA, GpioPort::kPortB, GpioPort::kPortD,
                             GpioPort::kPortF, Ssi::kSsi2, Uart::kUart0, Timer::kTimer1, Adc::kAdc0}) {
    EXPECT_EQ(bus.blocks.count(base), 1u) << std::hex << base;
  }
  EXPECT_EQ(board.systemClockHz(), 16'000'000u);
  clock40MHz();
  EXPECT_EQ(board.systemClockHz(), 40'000'000u);
}

TEST_F(BoardTest, PixelWordsReachDisplayMemoryInScreenOrientation) {
  lcdBus();
  board.recordLcdBus(true);
  // Address counter to column 319 - 3, line 239 - 2: screen pixel (3, 2).
  const std::pair<std::uint8_t, std::uint16_t> regs[] = {{0x4E, 316}, {0x4F, 237}};
  for (const auto& [index, value] : regs) {
    lcdByte(0x00, false);
    lcdByte(index, false);
    lcdByte(static_cast<std::uint8_t>(value >> 8), true);
    lcdByte(static_cast<std::uint8_t>(value), true);
  }
  lcdByte(0x00, false);
  lcdByte(0x22, false);
  lcdByte(0xF8, true);
  lcdByte(0x1F, true);
  EXPECT_EQ(board.screen()[2 * 320 + 3], 0xF81F);
  EXPECT_EQ(board.lcdDataWords(), 3u);
  const std::vector<LcdWord> words = board.lcdWords();
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[4].value, 0x0022);
  EXPECT_FALSE(words[4].data);
  EXPECT_EQ(words[5].value, 0xF81F);
  EXPECT_TRUE(words[5].data);
  ASSERT_EQ(board.lcdBusBytes().size(), 12u);
  EXPECT_EQ(board.lcdBusBytes()[11].frame, 11u) << "one chip-select frame per byte";
  EXPECT_GE(board.lcdBusBytes()[1].time - board.lcdBusBytes()[0].time, fromNanos(800));
  board.clearLcdRecord();
  EXPECT_TRUE(board.lcdBusBytes().empty());
}

TEST_F(BoardTest, LcdSeesNothingWithoutChipSelectOrWithoutTheSsiPins) {
  lcdBus();
  board.recordLcdBus(true);
  wr(GpioPort::kPortA + data(0x20), 0x20);
  wr(Ssi::kSsi2 + Ssi::kDr, 0x12);  // CS still high
  run(fromMicros(2));
  EXPECT_TRUE(board.lcdBusBytes().empty());
  // Each register that routes PB4 (clock) or PB7 (data) to SSI2, undone and
  // restored: the LCD hears only bytes sent while both pins are routed.
  struct Unroute {
    std::uint32_t reg;
    std::uint32_t bits;
    const char* what;
  };
  const Unroute cases[] = {
      {GpioPort::kAfsel, 0x80, "PB7 back to GPIO"},
      {GpioPort::kAfsel, 0x10, "PB4 back to GPIO"},
      {GpioPort::kDen, 0x80, "PB7 digital off"},
      {GpioPort::kPctl, 0x20000000, "PB7 to another function"},
      {GpioPort::kPctl, 0x00020000, "PB4 to another function"},
  };
  std::uint8_t value = 0x30;
  for (const Unroute& c : cases) {
    clearBits(GpioPort::kPortB + c.reg, c.bits);
    lcdByte(++value, true);
    EXPECT_TRUE(board.lcdBusBytes().empty()) << c.what;
    orBits(GpioPort::kPortB + c.reg, c.bits);
    lcdByte(++value, true);
    ASSERT_EQ(board.lcdBusBytes().size(), 1u) << c.what << ", restored";
    EXPECT_EQ(board.lcdBusBytes()[0].value, value) << c.what << ", restored";
    board.clearLcdRecord();
  }
}

TEST_F(BoardTest, SsiBitRateFollowsTheSystemClock) {
  lcdBus();
  board.recordLcdBus(true);
  lcdByte(0x01, true);
  wr(SysCtl::kBase + SysCtl::kRcc, SysCtl::kRccReset);  // back to the 16 MHz PIOSC
  const Picos start = scheduler.now();
  lcdByte(0x02, true);
  ASSERT_EQ(board.lcdBusBytes().size(), 2u);
  // The first byte's Fss rose 50 ns before the change and stays high for a
  // 100 ns period; the last capture comes 8 periods of 250 ns after it falls.
  EXPECT_EQ(board.lcdBusBytes()[1].time, start + fromNanos(50 + 2000)) << "8 bits at 16 MHz / CPSDVSR 4";
  clock40MHz();
  const Picos again = scheduler.now();
  lcdByte(0x03, true);
  ASSERT_EQ(board.lcdBusBytes().size(), 3u);
  // The second byte's Fss rose 9.5 periods of 250 ns after it fell (start +
  // 2425 ns), 75 ns before the change, and stays high for 250 ns.
  EXPECT_EQ(board.lcdBusBytes()[2].time, again + fromNanos(175 + 800)) << "8 bits at 40 MHz / CPSDVSR 4";
}

TEST_F(BoardTest, ChipSelectAndDataCommandAreSampledWhenEachByteEnds) {
  lcdBus();
  board.recordLcdBus(true);
  wr(GpioPort::kPortA + data(0x30), 0x20);  // selected, data
  const Picos start = scheduler.now();
  wr(Ssi::kSsi2 + Ssi::kDr, 0xA1);
  run(fromMicros(2));                       // the byte ended at 800 ns; nothing touched SSI2 since
  wr(GpioPort::kPortA + data(0x30), 0x10);  // deselected, index
  wr(GpioPort::kPortA + data(0x30), 0x00);  // selected, index
  wr(Ssi::kSsi2 + Ssi::kDr, 0xB2);
  run(fromNanos(500));
  wr(GpioPort::kPortA + data(0x30), 0x10);  // deselected 300 ns before the byte's last bit
  run(fromMicros(2));
  ASSERT_EQ(board.lcdBusBytes().size(), 1u);
  EXPECT_EQ(board.lcdBusBytes()[0].value, 0xA1);
  EXPECT_TRUE(board.lcdBusBytes()[0].data);
  EXPECT_EQ(board.lcdBusBytes()[0].time, start + fromNanos(800));
}

TEST_F(BoardTest, ResetLineNeedsUnlockingAndResetsTheController) {
  lcdBus();
  // PD7 is commit-protected: DEN does not take until LOCK/CR allow it.
  orBits(GpioPort::kPortD + GpioPort::kDir, 0x80);
  orBits(GpioPort::kPortD + GpioPort::kDen, 0x80);
  wr(GpioPort::kPortD + data(0x80), 0);
  EXPECT_EQ(rd(GpioPort::kPortD + GpioPort::kDen) & 0x80, 0u);
  wr(GpioPort::kPortD + GpioPort::kLock, 0x4C4F434B);
  orBits(GpioPort::kPortD + GpioPort::kCr, 0x80);
  orBits(GpioPort::kPortD + GpioPort::kDen, 0x80);
  EXPECT_EQ(rd(GpioPort::kPortD + GpioPort::kDen) & 0x80, 0x80u);
  // Now driven low: the controller is in reset and ignores the bus.
  board.recordLcdBus(true);
  lcdByte(0x07, false);
  EXPECT_TRUE(board.lcdBusBytes().empty());
  wr(GpioPort::kPortD + data(0x80), 0x80);
  lcdByte(0x07, false);
  EXPECT_EQ(board.lcdBusBytes().size(), 1u);
}

TEST_F(BoardTest, BacklightIsPf2High) {
  EXPECT_FALSE(board.backlightOn());
  orBits(GpioPort::kPortF + GpioPort::kDir, 0x04);
  orBits(GpioPort::kPortF + GpioPort::kDen, 0x04);
  wr(GpioPort::kPortF + data(0x04), 0x04);
  EXPECT_TRUE(board.backlightOn());
  wr(GpioPort::kPortF + data(0x04), 0);
  EXPECT_FALSE(board.backlightOn());
}

TEST_F(BoardTest, SerialTerminalTalksAtTheConfiguredLineRate) {
  console();
  wr(Uart::kUart0, 'o');
  wr(Uart::kUart0, 'k');
  run(fromMicros(10 * 8687) + fromMicros(1000));
  EXPECT_EQ(board.takeSerialOutput(), "ok");
  EXPECT_EQ(board.takeSerialOutput(), "");
  EXPECT_EQ(board.serialTxBytes(), 2u);
  ASSERT_EQ(board.serialTransmitted().size(), 2u);
  EXPECT_EQ(board.serialTransmitted()[1].value, 'k');
  EXPECT_EQ(board.serialTransmitted()[1].start - board.serialTransmitted()[0].start, 10 * 8'687'500u)
      << "back to back at 8.6875 us a bit";

  const Picos start = scheduler.now();
  const Picos end = board.sendSerial("ab");
  EXPECT_EQ(end, start + 20 * 8'687'500);
  EXPECT_EQ(board.sendSerial("c"), end + 10 * 8'687'500) << "queued behind the first two";
  scheduler.runUntil(start + 10 * 8'687'500);
  EXPECT_EQ(rd(Uart::kUart0) & 0xFF, std::uint32_t{'a'});
  scheduler.runUntil(end + 10 * 8'687'500);
  EXPECT_EQ(rd(Uart::kUart0) & 0xFF, std::uint32_t{'b'}) << "c overran the holding register";
  EXPECT_NE(rd(Uart::kUart0 + Uart::kRsr) & 0x8, 0u);
}

TEST_F(BoardTest, SerialLinesWorkOnlyWhenRoutedToTheUart) {
  console(false);
  board.sendSerial("z");
  run(fromMillis(1));
  EXPECT_NE(rd(Uart::kUart0 + Uart::kFr) & 0x10, 0u) << "PA0 not routed: nothing received";
  clearBits(GpioPort::kPortA + GpioPort::kAfsel, 0x02);
  wr(Uart::kUart0, 'q');
  run(fromMillis(1));
  EXPECT_EQ(board.takeSerialOutput(), "");
}

class BoardTouchTest : public BoardTest {
 protected:
  // Timer1 every 1 ms at 40 MHz triggering ADC0 SS3 with 16x averaging on AIN7.
  void sampling() {
    clock40MHz();
    wr(Adc::kAdc0 + Adc::kSac, 4);
    wr(Adc::kAdc0 + Adc::kEmux, 0x5000);
    wr(Adc::kAdc0 + Adc::kSsmux3, 7);
    wr(Adc::kAdc0 + Adc::kSsctl3, 0x6);
    wr(Adc::kAdc0 + Adc::kActss, 0x8);
    wr(Adc::kAdc0 + Adc::kIm, 0x8);
    orBits(GpioPort::kPortD + GpioPort::kDir, 0x03);
    orBits(GpioPort::kPortD + GpioPort::kDen, 0x03);
    orBits(GpioPort::kPortF + GpioPort::kDir, 0x10);
    orBits(GpioPort::kPortF + GpioPort::kDen, 0x10);
    orBits(GpioPort::kPortA + GpioPort::kDir, 0x04);
    orBits(GpioPort::kPortA + GpioPort::kDen, 0x04);
    wr(GpioPort::kPortD + data(0x03), 0);
    wr(GpioPort::kPortF + data(0x10), 0);
    wr(GpioPort::kPortA + data(0x04), 0);
    wr(Timer::kTimer1 + Timer::kCfg, 0);
    wr(Timer::kTimer1 + Timer::kTamr, 0x2);
    wr(Timer::kTimer1 + Timer::kTailr, 39'999);
    wr(Timer::kTimer1 + Timer::kCtl, 0x21);
  }
  std::uint32_t nextConversion() {
    while (!irqs.level(17)) run(fromMicros(50));
    wr(Adc::kAdc0 + Adc::kIsc, 0x8);
    return rd(Adc::kAdc0 + Adc::kSsfifo3);
  }
  // One layer energised (plus high, minus low), the other held low at both
  // ends for a period, then released with its plus end made the analog probe.
  std::uint32_t read(bool xLayer) {
    const std::uint32_t probePort = GpioPort::kPortD;
    const std::uint8_t probe = xLayer ? 0x01 : 0x02;  // Y+ = PD0 probes X; X+ = PD1 probes Y
    clearBits(probePort + GpioPort::kAmsel, 0x03);
    orBits(GpioPort::kPortD + GpioPort::kDir, 0x03);
    orBits(GpioPort::kPortF + GpioPort::kDir, 0x10);
    orBits(GpioPort::kPortA + GpioPort::kDir, 0x04);
    wr(GpioPort::kPortF + data(0x10), 0);
    wr(GpioPort::kPortA + data(0x04), 0);
    wr(GpioPort::kPortD + data(0x03), xLayer ? 0x02 : 0x01);
    wr(Adc::kAdc0 + Adc::kSsmux3, xLayer ? 7 : 6);
    nextConversion();
    orBits(probePort + GpioPort::kAmsel, probe);
    clearBits(probePort + GpioPort::kDir, probe);
    if (xLayer) {
      clearBits(GpioPort::kPortA + GpioPort::kDir, 0x04);  // Y- floats
    } else {
      clearBits(GpioPort::kPortF + GpioPort::kDir, 0x10);  // X- floats
    }
    return nextConversion();
  }
};

TEST_F(BoardTouchTest, FingerReadingsCalibrateBackToThePixel) {
  sampling();
  for (const ScreenPoint p : {ScreenPoint{0, 0}, ScreenPoint{319, 239}, ScreenPoint{160, 120},
                              ScreenPoint{17, 203}, ScreenPoint{300, 9}}) {
    board.fingerDown(p.x, p.y);
    const int rx = static_cast<int>(read(true));
    const int ry = static_cast<int>(read(false));
    const ScreenPoint got = calibrate(RawTouch{rx, ry});
    EXPECT_EQ(got.x, p.x) << rx << "," << ry;
    EXPECT_EQ(got.y, p.y) << rx << "," << ry;
  }
  board.fingerMove(40, 50);
  EXPECT_EQ(calibrate(RawTouch{int(read(true)), int(read(false))}).x, 40);
}

TEST_F(BoardTouchTest, UntouchedReadingsStayNearZero) {
  sampling();
  board.fingerDown(200, 100);
  read(true);
  board.fingerUp();
  EXPECT_EQ(read(true), 0u);
  EXPECT_EQ(read(false), 0u);
}

TEST_F(BoardTouchTest, DigitalInputsReadThePanelLevels) {
  sampling();
  // X energised, Y- an input: touched at the X+ end it reads high, at the X- end low.
  wr(GpioPort::kPortD + data(0x03), 0x02);
  clearBits(GpioPort::kPortD + GpioPort::kDir, 0x01);
  clearBits(GpioPort::kPortA + GpioPort::kDir, 0x04);
  board.fingerDown(319, 120);  // screen x grows with rx, towards X+
  EXPECT_EQ(rd(GpioPort::kPortA + data(0x04)), 0x04u);
  board.fingerMove(0, 120);
  EXPECT_EQ(rd(GpioPort::kPortA + data(0x04)), 0x00u);
  EXPECT_EQ(rd(GpioPort::kPortA + data(0x01)), 0x01u) << "PA0 as an input sees the idle serial line";
}

TEST_F(BoardTouchTest, AdcSeesAPinOnlyThroughItsAnalogSwitch) {
  sampling();
  board.fingerDown(160, 120);
  // X energised, PD0 an input but its analog switch left open.
  wr(GpioPort::kPortD + data(0x03), 0x02);
  clearBits(GpioPort::kPortD + GpioPort::kDir, 0x01);
  clearBits(GpioPort::kPortA + GpioPort::kDir, 0x04);
  wr(Adc::kAdc0 + Adc::kSsmux3, 7);
  nextConversion();
  EXPECT_EQ(nextConversion(), 0u);
  orBits(GpioPort::kPortD + GpioPort::kAmsel, 0x01);
  nextConversion();
  EXPECT_EQ(nextConversion(), static_cast<std::uint32_t>(rawForPixel(160, 120).rx));
}

}  // namespace
}  // namespace fgsim
