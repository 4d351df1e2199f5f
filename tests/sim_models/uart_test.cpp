// UART: baud divisor and its latch, holding registers and FIFOs, flags,
// overrun, receive timeout and the interrupt line.
#include "soc/uart.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_harness.h"

namespace fgsim {
namespace {

constexpr std::uint32_t kLcrh8N1 = 0x60;
// Differs from the value above only in bit 4, which turns the FIFOs on. Without it each direction
// holds a single character.
constexpr std::uint32_t kLcrh8N1Fifo = 0x70;
constexpr std::uint32_t kCtlEnabled = 0x301;  // UARTEN, TXE, RXE
// 8.6875 us: 16 x (8 + 44/64) / 16 MHz.
constexpr Picos kBit = 8'687'500;

// The scheduler and the interrupt recorder must stay declared ahead of the UART that is built from
// them. The 40 MHz in clockHz is the system clock, which matters only when CC selects it, as
// configure() picks the PIOSC. Sent characters are recorded with the start and end of their
// frames.
class UartTest : public ::testing::Test {
 protected:
  UartTest() : uart(scheduler, irqs, Uart::kUart0Irq, [this] { return clockHz; }) {
    uart.onTransmitted([this](std::uint8_t v, Picos start, Picos end) {
      delivered.push_back({v, start, end});
    });
  }
  // 115,200 nominal from the 16 MHz PIOSC: IBRD 8, FBRD 44.
  void configure(std::uint32_t lcrh) {
    // The port is off while the rate and format change and is enabled by the last write.
    uart.write(Uart::kCtl, 0, 4);
    uart.write(Uart::kCc, 5, 4);
    uart.write(Uart::kIbrd, 8, 4);
    uart.write(Uart::kFbrd, 44, 4);
    // This write must follow IBRD and FBRD, because it is what latches them. Placed earlier, it
    // would leave the old divisor in force.
    uart.write(Uart::kLcrh, lcrh, 4);
    uart.write(Uart::kCtl, kCtlEnabled, 4);
  }
  std::uint32_t fr() { return uart.read(Uart::kFr, 4); }
  std::uint32_t ris() { return uart.read(Uart::kRis, 4); }

  std::uint32_t clockHz = 40'000'000;
  Scheduler scheduler;
  test::RecordingIrqs irqs;
  Uart uart;
  struct Delivered {
    std::uint8_t value;
    Picos start;
    Picos end;
  };
  std::vector<Delivered> delivered;
};

TEST_F(UartTest, ResetFlagsAndNoRateWithoutDivisor) {
  EXPECT_EQ(fr(), 0x90u);
  // TXE and RXE are already on at reset. Only UARTEN is missing compared with kCtlEnabled.
  EXPECT_EQ(uart.read(Uart::kCtl, 4), 0x300u);
  EXPECT_EQ(uart.read(Uart::kIfls, 4), 0x12u);
  // A divisor of zero yields a period of 0, meaning that no rate is defined.
  EXPECT_EQ(uart.bitPeriod(), 0u);
}

TEST_F(UartTest, BaudFromPioscWithEightAndFortyFour) {
  configure(kLcrh8N1);
  EXPECT_EQ(uart.bitPeriod(), kBit);
  // One start bit, 8 data bits and one stop bit.
  EXPECT_EQ(uart.frameBits(), 10u);
  uart.write(Uart::kDr, 'A', 4);
  uart.write(Uart::kDr, 'B', 4);  // held until the shifter is free
  scheduler.runUntil(fromMillis(1));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].start, 0u);
  // The second frame starts at the instant the first one's stop bit ends, with no idle bit between
  // them.
  EXPECT_EQ(delivered[1].start, 10 * kBit);
  EXPECT_EQ(delivered[1].value, 'B');
  EXPECT_EQ(delivered[1].end, 20 * kBit);
}

TEST_F(UartTest, DivisorTakesEffectOnlyAtTheLcrhWriteAndFollowsTheClockSource) {
  configure(kLcrh8N1);
  uart.write(Uart::kIbrd, 21, 4);
  uart.write(Uart::kFbrd, 45, 4);
  EXPECT_EQ(uart.bitPeriod(), kBit) << "not latched yet";
  uart.write(Uart::kCc, 0, 4);  // system clock, 40 MHz
  uart.write(Uart::kLcrh, kLcrh8N1, 4);
  // 16 x (21 + 45/64) / 40 MHz = 8.68125 us.
  EXPECT_EQ(uart.bitPeriod(), 8'681'250u);
  // HSE acts on the divisor already latched, so the period halves without another LCRH write.
  uart.write(Uart::kCtl, kCtlEnabled | (1u << 5), 4);  // HSE: 8 x divisor
  EXPECT_EQ(uart.bitPeriod(), 8'681'250u / 2);
  uart.write(Uart::kLcrh, 0x6A, 4);  // 8 bits, parity, two stop bits
  // 1 start + 8 data + 1 parity + 2 stop bits.
  EXPECT_EQ(uart.frameBits(), 12u);
}

TEST_F(UartTest, TransmitFlagsWithHoldingRegister) {
  configure(kLcrh8N1);
  uart.write(Uart::kDr, 'x', 4);
  // The first character goes straight to the shifter, so the holding register is empty again while
  // the port is busy.
  EXPECT_EQ(fr() & (Uart::kFrBusy | Uart::kFrTxfe | Uart::kFrTxff), Uart::kFrBusy | Uart::kFrTxfe);
  uart.write(Uart::kDr, 'y', 4);
  // The second character has to wait in the holding register, which is full with just one.
  EXPECT_EQ(fr() & (Uart::kFrTxfe | Uart::kFrTxff), Uart::kFrTxff);
  uart.write(Uart::kDr, 'z', 4);  // lost: the holding register is full
  scheduler.advanceTo(10 * kBit - 1);
  EXPECT_NE(fr() & Uart::kFrTxff, 0u);
  scheduler.advanceTo(10 * kBit);
  // The first frame ends and 'y' moves into the shifter: there is room again, but the port stays
  // busy until 20 bits.
  EXPECT_EQ(fr() & (Uart::kFrTxfe | Uart::kFrBusy), Uart::kFrTxfe | Uart::kFrBusy);
  scheduler.advanceTo(20 * kBit);
  EXPECT_EQ(fr() & Uart::kFrBusy, 0u);
  // Two frames, not three, confirm that 'z' was dropped and did not replace the waiting 'y'.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].value, 'y');
  // Holding register emptied into the shifter: TX interrupt raised.
  EXPECT_NE(ris() & Uart::kIntTx, 0u);
}

TEST_F(UartTest, OverrunWithFifosOffKeepsTheFirstCharacter) {
  configure(kLcrh8N1);
  uart.write(Uart::kIm, Uart::kIntRx, 4);
  // The second argument is the time at which the stop bit ends. The three characters arrive back
  // to back, 10 bits apart.
  uart.lineReceive('1', 10 * kBit);
  uart.lineReceive('2', 20 * kBit);
  uart.lineReceive('3', 30 * kBit);
  scheduler.runUntil(10 * kBit - 1);
  EXPECT_NE(fr() & Uart::kFrRxfe, 0u) << "a character arrives at the end of its stop bit";
  EXPECT_FALSE(irqs.level(Uart::kUart0Irq));
  scheduler.runUntil(10 * kBit);
  // With the FIFOs off one character fills the receiver, so full is set as soon as empty clears.
  EXPECT_EQ(fr() & (Uart::kFrRxfe | Uart::kFrRxff), Uart::kFrRxff);
  EXPECT_TRUE(irqs.level(Uart::kUart0Irq));
  scheduler.runUntil(20 * kBit);
  // '2' arrives while '1' is still unread. It is lost, and '1' stays in place to be read next.
  EXPECT_NE(ris() & Uart::kIntOe, 0u);
  EXPECT_NE(uart.read(Uart::kRsr, 4) & Uart::kRsrOe, 0u);
  EXPECT_EQ(uart.read(Uart::kDr, 4), std::uint32_t{'1'});
  EXPECT_FALSE(irqs.level(Uart::kUart0Irq)) << "reading the character clears RX";
  scheduler.runUntil(30 * kBit);
  // The first character stored after the loss carries OE.
  EXPECT_EQ(uart.read(Uart::kDr, 4), std::uint32_t{'3'} | Uart::kDrOe);
  // The RSR error and the raw interrupt are cleared separately: this write clears the first, and
  // the ICR write below the second.
  uart.write(Uart::kRsr, 0, 4);
  EXPECT_EQ(uart.read(Uart::kRsr, 4), 0u);
  uart.write(Uart::kIcr, Uart::kIntOe, 4);
  EXPECT_EQ(ris() & Uart::kIntOe, 0u);
}

TEST_F(UartTest, FifoReceiveInterruptAtLevelAndTimeoutAfterThirtyTwoBits) {
  configure(kLcrh8N1Fifo);
  uart.write(Uart::kIm, Uart::kIntRx | Uart::kIntRt, 4);
  // IFLS reset: RX at 1/2 = 8 characters.
  for (int i = 0; i < 9; ++i) uart.lineReceive(static_cast<std::uint8_t>('a' + i), (i + 1) * 10 * kBit);
  // Seven characters have arrived by 70 bits, one short of the level. The eighth, at 80 bits,
  // raises RX.
  scheduler.runUntil(70 * kBit);
  EXPECT_EQ(ris() & Uart::kIntRx, 0u);
  scheduler.runUntil(80 * kBit);
  EXPECT_NE(ris() & Uart::kIntRx, 0u);
  EXPECT_TRUE(irqs.level(Uart::kUart0Irq));
  // ICR drops the interrupt even though the eight characters are still unread.
  uart.write(Uart::kIcr, Uart::kIntRx, 4);
  EXPECT_FALSE(irqs.level(Uart::kUart0Irq));
  // Last character at 90 bits; the line then stays idle.
  scheduler.runUntil(90 * kBit + 32 * kBit - 1);
  EXPECT_EQ(ris() & Uart::kIntRt, 0u);
  // The timeout runs from the last arrival: 90 + 32 = 122 bits. RT is unmasked, so it raises the
  // line as well.
  scheduler.runUntil(90 * kBit + 32 * kBit);
  EXPECT_NE(ris() & Uart::kIntRt, 0u);
  EXPECT_TRUE(irqs.level(Uart::kUart0Irq));
  EXPECT_EQ(uart.peek(Uart::kDr), std::uint32_t{'a'}) << "peek pops nothing";
  std::string got;
  while (!(fr() & Uart::kFrRxfe)) got.push_back(static_cast<char>(uart.read(Uart::kDr, 4)));
  EXPECT_EQ(got, "abcdefghi");
  // No ICR write is needed here, as the reads alone take the timeout and the line down.
  EXPECT_EQ(ris() & Uart::kIntRt, 0u) << "emptying the FIFO clears the timeout";
  EXPECT_FALSE(irqs.level(Uart::kUart0Irq));
}

TEST_F(UartTest, SixteenDeepFifoOverrunsOnTheSeventeenth) {
  configure(kLcrh8N1Fifo);
  // Character i ends at (i + 1) x 10 bits, so the sixteenth fills the FIFO at 160 and the
  // seventeenth finds it full at 170.
  for (int i = 0; i < 17; ++i) uart.lineReceive(static_cast<std::uint8_t>(i), (i + 1) * 10 * kBit);
  scheduler.runUntil(160 * kBit);
  EXPECT_NE(fr() & Uart::kFrRxff, 0u);
  EXPECT_EQ(ris() & Uart::kIntOe, 0u);
  scheduler.runUntil(170 * kBit);
  EXPECT_NE(ris() & Uart::kIntOe, 0u);
  // The mask drops any error bits above the data. The values 0 to 15 come out in order and leave
  // the FIFO empty, so 16 was never stored.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(uart.read(Uart::kDr, 4) & 0xFF, std::uint32_t(i));
  EXPECT_NE(fr() & Uart::kFrRxfe, 0u);
}

TEST_F(UartTest, ReceiverOffLosesCharacters) {
  configure(kLcrh8N1);
  uart.write(Uart::kCtl, 0x101, 4);  // RXE off
  uart.lineReceive('q', 10 * kBit);
  scheduler.runUntil(fromMillis(1));
  EXPECT_NE(fr() & Uart::kFrRxfe, 0u);
  // With the receiver back on, the unrouted pin is the only thing left that can lose 'r'.
  uart.write(Uart::kCtl, kCtlEnabled, 4);
  bool connected = false;
  // The lambda reads the local variable by reference, so setting it to true later connects the pin
  // without a second call.
  uart.setReceiveConnected([&] { return connected; });
  uart.lineReceive('r', scheduler.now() + 10 * kBit);
  scheduler.runUntil(fromMillis(2));
  EXPECT_NE(fr() & Uart::kFrRxfe, 0u) << "receive pin not routed to the UART";
  connected = true;
  uart.lineReceive('s', scheduler.now() + 10 * kBit);
  scheduler.runUntil(fromMillis(3));
  EXPECT_EQ(uart.read(Uart::kDr, 4), std::uint32_t{'s'});
}

TEST_F(UartTest, EndOfTransmissionInterruptWaitsForTheLastStopBit) {
  configure(kLcrh8N1);
  uart.write(Uart::kCtl, kCtlEnabled | (1u << 4), 4);  // EOT
  uart.write(Uart::kIm, Uart::kIntTx, 4);
  uart.write(Uart::kDr, 'e', 4);
  // 'e' leaves the holding register empty at once. With EOT set that is not enough to raise TX,
  // which waits for the frame's 10 bits to end.
  scheduler.runUntil(10 * kBit - 1);
  EXPECT_FALSE(irqs.level(Uart::kUart0Irq));
  scheduler.runUntil(10 * kBit);
  EXPECT_TRUE(irqs.level(Uart::kUart0Irq));
  EXPECT_EQ(uart.read(Uart::kMis, 4), Uart::kIntTx);
}

}  // namespace
}  // namespace fgsim
