// The serial terminal in a long session: the count of transmitted characters
// stays exact while what it keeps of them stays bounded, and what waits to be
// sent never exceeds its queue.
#include "board/serial_terminal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model_harness.h"

namespace fgsim {
namespace {

// Feeds a serial terminal long runs of characters in both directions and checks that its buffers
// stay bounded while its counts stay exact. Characters from the board enter through received(),
// which fills both a timed record and the text handed out by takeOutput(). Characters for the
// board enter through send(), whose queue drains only as the scheduler's time advances. The
// fixture builds a fresh scheduler, UART and terminal for each test, so time starts at 0.
class SerialTerminalTest : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so whatever the UART and terminal
  // refer to exists before them and outlives them.
  Scheduler scheduler;
  test::RecordingIrqs irqs;
  Uart uart{scheduler, irqs, Uart::kUart0Irq, [] { return 40'000'000u; }};
  SerialTerminal terminal{scheduler, uart};
};

TEST_F(SerialTerminalTest, KeepsTheNewestCharactersAndCountsAll) {
  constexpr std::size_t kSent = 5 * SerialTerminal::kRecordKept + 123;
  constexpr Picos kFrame = 86'805'000;
  std::string sent;
  for (std::size_t i = 0; i < kSent; ++i) {
    const auto value = static_cast<std::uint8_t>('a' + i % 26);
    sent += static_cast<char>(value);
    terminal.received(value, i * kFrame);
    // Checked after every character, since the record may grow past kRecordKept between trims but
    // never past twice that.
    ASSERT_LE(terminal.record().size(), 2 * SerialTerminal::kRecordKept) << "after " << i + 1;
  }
  EXPECT_EQ(terminal.transmittedCount(), kSent);
  ASSERT_GE(terminal.record().size(), SerialTerminal::kRecordKept);
  const std::size_t kept = terminal.record().size();
  for (std::size_t k = 0; k < kept; ++k) {
    // Entry k of the record is character kSent - kept + k overall: with 5 sent and 2 kept, entry 0
    // is character 3.
    const std::size_t i = kSent - kept + k;
    ASSERT_EQ(terminal.record()[k].value, static_cast<std::uint8_t>(sent[i])) << k;
    ASSERT_EQ(terminal.record()[k].start, i * kFrame) << k;
  }
  EXPECT_EQ(terminal.takeOutput(), sent) << "well under the output bound: all of it";
  EXPECT_EQ(terminal.takeOutput(), "");
}

TEST_F(SerialTerminalTest, UntakenOutputKeepsItsNewestBytes) {
  const std::size_t sent = 3 * SerialTerminal::kOutputKept + 7;
  for (std::size_t i = 0; i < sent; ++i) terminal.received(static_cast<std::uint8_t>(i % 251), 0);
  const std::string out = terminal.takeOutput();
  ASSERT_GE(out.size(), SerialTerminal::kOutputKept);
  ASSERT_LE(out.size(), 2 * SerialTerminal::kOutputKept);
  EXPECT_EQ(static_cast<std::uint8_t>(out.back()), (sent - 1) % 251);
  // The oldest byte left has index sent - out.size(). Dropping 256 bytes too many would shift the
  // pattern by 5, so the value shows a misplaced cut.
  EXPECT_EQ(static_cast<std::uint8_t>(out.front()), (sent - out.size()) % 251);
  // Bytes dropped from the output still count as transmitted.
  EXPECT_EQ(terminal.transmittedCount(), sent);
}

TEST_F(SerialTerminalTest, QueuesNoMoreThanItsCapacityAndFreesRoomAsCharactersEnd) {
  // No divisor yet: the nominal 115,200 baud frame.
  constexpr Picos kFrame = SerialTerminal::kNominalBit * SerialTerminal::kNominalFrameBits;
  constexpr std::size_t kCapacity = SerialTerminal::kPendingCapacity;
  EXPECT_EQ(terminal.room(), kCapacity);
  const Picos end = terminal.send(std::string(kCapacity - 10, 'a'));
  EXPECT_EQ(end, (kCapacity - 10) * kFrame);
  EXPECT_EQ(terminal.room(), 10u);

  // Eleven characters do not fit in room for ten, and the send is refused whole rather than cut to
  // fit.
  EXPECT_THROW(terminal.send(std::string(11, 'b')), std::length_error);
  EXPECT_EQ(terminal.room(), 10u) << "a refused send queues nothing";
  EXPECT_EQ(terminal.send("c"), end + kFrame) << "right behind the first send, not behind the refused one";
  EXPECT_EQ(terminal.room(), 9u);

  scheduler.runUntil(100 * kFrame - 1);
  EXPECT_EQ(terminal.room(), 9u + 99) << "the 100th character's stop bit has not ended yet";
  scheduler.runUntil(100 * kFrame);
  EXPECT_EQ(terminal.room(), 9u + 100);
  EXPECT_NO_THROW(terminal.send(std::string(109, 'd'))) << "exactly the room";
  EXPECT_EQ(terminal.room(), 0u);
  EXPECT_THROW(terminal.send("e"), std::length_error);
  // One "c" and 109 "d" follow the first send without gaps, so the last stop bit ends 110 frames
  // after it.
  scheduler.runUntil(end + 110 * kFrame);
  EXPECT_EQ(terminal.room(), kCapacity) << "everything ended";
}

}  // namespace
}  // namespace fgsim
