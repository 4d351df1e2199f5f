// GPIO port: masked DATA addressing, pin configuration and commit protection.
#include "soc/gpio.h"

#include <gtest/gtest.h>

namespace fgsim {
namespace {

// Drives a GPIO port model through register writes and checks what reads, pin queries and
// listeners then show. Each test builds its own port from two masks, the pins that exist and the
// pins that start locked, so register state does not carry over; the unmodelled-access flag is
// static and shared. DATA accesses go through this helper, which puts the pin mask in the address
// from bit 2 up: mask 0x26 gives offset 0x98. Direction comes before data in most tests, because
// an output latch takes a write only while its pin is an output.
std::uint32_t dataAt(std::uint8_t mask) { return GpioPort::kData + (std::uint32_t{mask} << 2); }

TEST(Gpio, MaskedDataWriteChangesOnlyAddressedOutputPins) {
  GpioPort port(0xFF, 0x00);
  port.write(GpioPort::kDir, 0xF7, 4);  // pin 3 stays an input
  port.write(dataAt(0xFF), 0x00, 4);
  // Offset 0x098 carries mask 0x26: bits 5, 2 and 1.
  port.write(0x098, 0xFF, 4);
  // All eight bits were written as 1, but only those in the address mask get through, and pins 5,
  // 2 and 1 are outputs.
  EXPECT_EQ(port.read(dataAt(0xFF), 4), 0x26u);
  // A masked write of 0 clears only its bits; the input pin 3 is never written.
  port.write(dataAt(0x0C), 0xFF, 4);
  EXPECT_EQ(port.read(dataAt(0xFF), 4), 0x26u) << "bit 3 is an input and reads its level, 0";
  // Mask 0x04 with value 0 clears bit 2 alone: 0x26 becomes 0x22.
  port.write(dataAt(0x04), 0x00, 4);
  EXPECT_EQ(port.read(dataAt(0xFF), 4), 0x22u);
  EXPECT_TRUE(port.pin(5).level);
  EXPECT_FALSE(port.pin(2).level);
  // The write to input pin 3 never reached its latch.
  port.write(GpioPort::kDir, 0xFF, 4);
  // As an output, pin 3 now reads its latch, so a 1 left by the earlier writes would show here.
  EXPECT_EQ(port.read(dataAt(0x08), 4), 0x00u);
}

TEST(Gpio, MaskedDataReadShowsOnlyAddressedBitsAndInputLevels) {
  GpioPort port(0xFF, 0x00);
  port.write(GpioPort::kDir, 0x0F, 4);
  port.write(dataAt(0xFF), 0xFF, 4);
  port.setExternal(4, Drive::kHigh);
  port.setExternal(5, Drive::kLow);
  port.setExternal(0, Drive::kLow);  // an output pin reads its latch, not the outside level
  // The low four bits come from the latches, 0x0F. The high four are inputs, where only pin 4 is
  // driven high, adding 0x10.
  EXPECT_EQ(port.read(dataAt(0xFF), 4), 0x1Fu);
  EXPECT_EQ(port.read(dataAt(0x30), 4), 0x10u);
  EXPECT_EQ(port.read(dataAt(0x00), 4), 0x00u);
  // Mask 0x81 picks pin 7, an undriven input reading 0, and pin 0, whose latch holds 1 despite the
  // low level outside.
  EXPECT_EQ(port.read(dataAt(0x81), 4), 0x01u);
  // Undriven inputs follow their pull-up.
  port.setExternal(4, Drive::kNone);
  port.write(GpioPort::kDen, 0xFF, 4);
  port.write(GpioPort::kPur, 0x40, 4);
  // Only pin 6 has a pull-up. Pin 4 has lost its outside high level and pin 5 is still driven low,
  // so both read 0.
  EXPECT_EQ(port.read(dataAt(0xF0), 4), 0x40u);
}

TEST(Gpio, DriveNeedsDigitalOutputWithoutAlternateFunction) {
  GpioPort port(0xFF, 0x00);
  port.write(dataAt(0xFF), 0xFF, 4);
  EXPECT_EQ(port.drive(1), Drive::kNone) << "input at reset";
  port.write(GpioPort::kDir, 0x02, 4);
  // The same write is repeated because the first one came while pin 1 was an input and its latch
  // did not take it. Without this, the pin would later drive low instead of high.
  port.write(dataAt(0xFF), 0xFF, 4);
  EXPECT_EQ(port.drive(1), Drive::kNone) << "digital function off";
  port.write(GpioPort::kDen, 0x02, 4);
  EXPECT_EQ(port.drive(1), Drive::kHigh);
  port.write(dataAt(0x02), 0x00, 4);
  EXPECT_EQ(port.drive(1), Drive::kLow);
  port.write(GpioPort::kAfsel, 0x02, 4);
  EXPECT_EQ(port.drive(1), Drive::kNone) << "the peripheral owns the pin";
  // PCTL has four bits per pin, so pin 1 uses bits 4 to 7 and 0x20 selects function 2 for it. Pin
  // 0 keeps field 0 and has no AFSEL bit, so it is routed nowhere.
  port.write(GpioPort::kPctl, 0x20, 4);
  EXPECT_TRUE(port.routedTo(1, 2));
  EXPECT_FALSE(port.routedTo(1, 1));
  EXPECT_FALSE(port.routedTo(0, 2));
}

TEST(Gpio, LockedPinNeedsUnlockAndCommit) {
  GpioPort portD(0xFF, 0x80);  // PD7 is commit-protected
  EXPECT_EQ(portD.read(GpioPort::kLock, 4), 1u);
  // CR starts as the existing pins without the locked ones: 0xFF without 0x80 is 0x7F. Writes to
  // protected registers change only bits whose CR bit is set.
  EXPECT_EQ(portD.read(GpioPort::kCr, 4), 0x7Fu);
  portD.write(GpioPort::kDen, 0xFF, 4);
  portD.write(GpioPort::kAfsel, 0xFF, 4);
  portD.write(GpioPort::kPur, 0xFF, 4);
  portD.write(GpioPort::kPdr, 0xFF, 4);
  EXPECT_EQ(portD.read(GpioPort::kDen, 4), 0x7Fu);
  EXPECT_EQ(portD.read(GpioPort::kAfsel, 4), 0x7Fu);
  EXPECT_EQ(portD.read(GpioPort::kPur, 4), 0x7Fu);
  EXPECT_EQ(portD.read(GpioPort::kPdr, 4), 0x7Fu);
  // DIR and DATA are not protected.
  portD.write(GpioPort::kDir, 0x80, 4);
  EXPECT_EQ(portD.read(GpioPort::kDir, 4), 0x80u);

  portD.write(GpioPort::kCr, 0xFF, 4);
  EXPECT_EQ(portD.read(GpioPort::kCr, 4), 0x7Fu) << "CR is read-only while locked";
  // LOCK reads back a state, not the value written: 1 while locked, 0 once the key has opened CR
  // for writing.
  portD.write(GpioPort::kLock, GpioPort::kUnlockKey, 4);
  EXPECT_EQ(portD.read(GpioPort::kLock, 4), 0u);
  portD.write(GpioPort::kCr, 0xFF, 4);
  EXPECT_EQ(portD.read(GpioPort::kCr, 4), 0xFFu);
  portD.write(GpioPort::kLock, 0x1234, 4);
  EXPECT_EQ(portD.read(GpioPort::kLock, 4), 1u) << "any other value relocks";
  portD.write(GpioPort::kDen, 0x80, 4);
  EXPECT_EQ(portD.read(GpioPort::kDen, 4), 0x80u) << "a committed pin stays writable after relocking";
  portD.write(GpioPort::kCr, 0x00, 4);
  // The port was relocked above, so writing 0 to CR is ignored and pin 7 stays committed.
  EXPECT_EQ(portD.read(GpioPort::kCr, 4), 0xFFu);
}

TEST(Gpio, CommitBitsClearedProtectOtherPinsToo) {
  GpioPort portF(0x1F, 0x01);  // PF0 locked; port F has PF0..PF4
  EXPECT_EQ(portF.read(GpioPort::kCr, 4), 0x1Eu);
  portF.write(GpioPort::kLock, GpioPort::kUnlockKey, 4);
  // Pins 1 to 4 were committed at reset. This write leaves only pin 2, so writing 0xFF to DEN sets
  // just 0x04.
  portF.write(GpioPort::kCr, 0x04, 4);
  portF.write(GpioPort::kDen, 0xFF, 4);
  EXPECT_EQ(portF.read(GpioPort::kDen, 4), 0x04u);
  portF.write(GpioPort::kAmsel, 0xFF, 4);
  EXPECT_EQ(portF.read(GpioPort::kAmsel, 4), 0x1Fu) << "AMSEL is not commit-protected; PF5..7 do not exist";
}

TEST(Gpio, DriveStrengthIsOneOfThree) {
  GpioPort port(0xFF, 0x00);
  EXPECT_EQ(port.read(GpioPort::kDr2r, 4), 0xFFu);
  port.write(GpioPort::kDr8r, 0x0C, 4);
  EXPECT_EQ(port.read(GpioPort::kDr8r, 4), 0x0Cu);
  // A pin has one strength at a time, so setting its bit in one register clears it in the other
  // two. Pins 2 and 3 move to 8 mA here; the DR4R write then takes pin 2 and leaves 0x08 in DR8R.
  EXPECT_EQ(port.read(GpioPort::kDr2r, 4), 0xF3u);
  port.write(GpioPort::kDr4r, 0x04, 4);
  EXPECT_EQ(port.read(GpioPort::kDr4r, 4), 0x04u);
  EXPECT_EQ(port.read(GpioPort::kDr8r, 4), 0x08u);
  EXPECT_EQ(port.read(GpioPort::kDr2r, 4), 0xF3u);
}

TEST(Gpio, ByteAccessesReachTheirLanesOfTheRegister) {
  GpioPort port(0xFF, 0x00);
  port.write(GpioPort::kPctl, 0x00001111, 4);
  // Byte 3 covers bits 24 to 31. Its upper half is pin 7's field, so 0x20 means function 2 there,
  // and the lower three bytes must keep 0x1111.
  port.write(GpioPort::kPctl + 3, 0x20, 1);  // PMC7
  EXPECT_EQ(port.read(GpioPort::kPctl, 4), 0x20001111u);
  EXPECT_EQ(port.read(GpioPort::kPctl + 3, 1), 0x20u);
  EXPECT_EQ(port.read(GpioPort::kPctl, 2), 0x1111u);
  EXPECT_EQ(port.pin(7).function, 2);
}

TEST(Gpio, ListenersHearPinChangesAndUnmodelledRegistersKeepValues) {
  GpioPort port(0xFF, 0x00);
  int changes = 0;
  port.onChange([&] { ++changes; });
  port.write(GpioPort::kDir, 0x01, 4);
  port.write(dataAt(0x01), 0x01, 4);
  port.write(GpioPort::kAmsel, 0x01, 4);
  // One call each for the direction, data and AMSEL writes.
  EXPECT_EQ(changes, 3);
  // DATA writes that leave every output latch as it was change no pin.
  port.write(dataAt(0x01), 0x01, 4);
  port.write(dataAt(0x00), 0x00, 4);
  port.write(dataAt(0x02), 0x02, 4);  // pin 1 is an input: its latch does not take the write
  EXPECT_EQ(changes, 3);
  // Mask 0x03 addresses both pins, but only pin 0 is an output. Its latch goes from 1 to 0, which
  // makes one call.
  port.write(dataAt(0x03), 0x02, 4);
  EXPECT_EQ(changes, 4) << "pin 0 went low";
  port.write(0x404, 0x5A, 4);  // GPIOIS: stored, no pin change
  EXPECT_EQ(port.read(0x404, 4), 0x5Au);
  EXPECT_EQ(port.read(0xFD0, 4), 0u);
  EXPECT_EQ(changes, 4);
}

TEST(Gpio, OpenDrainSelectIsKeptWithoutChangingPins) {
  GpioPort port(0xFF, 0x00);
  int changes = 0;
  port.onChange([&] { ++changes; });
  // The flag is static and outlives each port, so it is cleared first; a value left by another
  // test would fail the check below.
  RegisterStore::unmodelledAccess = Unmodelled::none;
  port.write(GpioPort::kOdr, 0x0F, 4);
  EXPECT_EQ(port.read(GpioPort::kOdr, 4), 0x0Fu);
  EXPECT_EQ(RegisterStore::unmodelledAccess, Unmodelled::none) << "ODR is one of the port's registers";
  EXPECT_EQ(changes, 0);
}

TEST(Gpio, AccessesToRegistersWithoutBehaviourAreFlaggedPeeksAreNot) {
  GpioPort port(0xFF, 0x00);
  RegisterStore::unmodelledAccess = Unmodelled::none;
  port.peek(0x404);  // GPIOIS
  EXPECT_EQ(RegisterStore::unmodelledAccess, Unmodelled::none);
  port.read(0x404, 4);
  EXPECT_NE(RegisterStore::unmodelledAccess, Unmodelled::none);
  // Cleared again so that the next check proves the write sets the flag, not the read before it.
  RegisterStore::unmodelledAccess = Unmodelled::none;
  port.write(0x404, 1, 1);
  EXPECT_NE(RegisterStore::unmodelledAccess, Unmodelled::none);
}

}  // namespace
}  // namespace fgsim
