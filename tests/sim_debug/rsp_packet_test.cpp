// The protocol's byte level: framing and checksums, fed whole or a byte at a time; hex and binary fields.
#include "debug/rsp_packet.h"

#include <gtest/gtest.h>

namespace fgsim::rsp {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PacketDecoder, outside the unnamed one. A failed comparison then shows the kind as a number and
// the payload as text.
void PrintTo(const PacketDecoder::Event& e, std::ostream* os) {
  *os << "{kind " << static_cast<int>(e.kind) << ", \"" << e.payload << "\"}";
}

namespace {

using Kind = PacketDecoder::Event::Kind;

struct DecodeCase {
  std::string input;
  std::vector<PacketDecoder::Event> events;
};

// The checksum is the payload's byte sum in two hex digits of either case: 'g' is 0x67, and "qC"
// is 0x71 + 0x43 = 0xB4. A wrong sum (6A) and a digit that is not hex (6z) both give badChecksum
// with an empty payload.
const DecodeCase kDecodeCases[] = {
    {"$g#67", {{Kind::packet, "g"}}},
    {"$g#6A", {{Kind::badChecksum, ""}}},
    {"$g#6z", {{Kind::badChecksum, ""}}},
    {"+$?#3f-", {{Kind::ack, ""}, {Kind::packet, "?"}, {Kind::nack, ""}}},
    {"\x03", {{Kind::interrupt, ""}}},
    {"junk$#00", {{Kind::packet, ""}}},
    // A start inside a packet drops the part before it.
    {"$m0,$g#67", {{Kind::packet, "g"}}},
    {"$qC#B4$qC#b4", {{Kind::packet, "qC"}, {Kind::packet, "qC"}}},
    // 0x03 inside a packet is payload, not an interrupt.
    {std::string("$\x03#03"), {{Kind::packet, "\x03"}}},
};

TEST(PacketDecoder, SplitsTheStreamIntoPacketsAcksAndInterrupts) {
  for (const DecodeCase& c : kDecodeCases) {
    PacketDecoder whole;
    std::vector<PacketDecoder::Event> events;
    whole.feed(c.input, events);
    EXPECT_EQ(events, c.events) << "input " << c.input;

    // A second decoder gets one byte per call, so the events match only if feed() keeps a
    // half-read packet between calls and appends to the vector.
    PacketDecoder bytewise;
    std::vector<PacketDecoder::Event> byByte;
    for (char ch : c.input) bytewise.feed(std::string_view(&ch, 1), byByte);
    EXPECT_EQ(byByte, c.events) << "input fed a byte at a time " << c.input;
  }
}

TEST(PacketDecoder, RejectsAPacketLongerThanItsLimitAndRecovers) {
  const std::string payload(kMaxPayload + 1, 'a');
  // One byte over the limit, then exactly at it: the first must yield a single tooLong event and
  // the second must still arrive whole.
  const std::string input = framePacket(payload) + framePacket(std::string(kMaxPayload, 'b'));
  PacketDecoder decoder;
  std::vector<PacketDecoder::Event> events;
  decoder.feed(input, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::tooLong);
  EXPECT_EQ(events[1].kind, Kind::packet);
  EXPECT_EQ(events[1].payload, std::string(kMaxPayload, 'b'));
}

TEST(Framing, ChecksumIsTheByteSumModulo256InLowerCaseHex) {
  EXPECT_EQ(framePacket("OK"), "$OK#9a");
  EXPECT_EQ(framePacket(""), "$#00");
  // Three 0xFF bytes add up to 765 = 0x2FD, of which only the low byte is sent.
  EXPECT_EQ(framePacket(std::string(3, '\xff')), "$\xff\xff\xff#fd");
}

TEST(BinaryEscape, EscapesTheFourFramingBytesAndRoundTrips) {
  // The explicit length keeps the embedded NUL. Each framing byte becomes 0x7D and the byte XOR
  // 0x20, so '$' (0x24) turns into 0x04 and 11 bytes grow to 15.
  const std::string bytes = std::string("a$b#c}d*e\0f", 11);
  const std::string escaped = escapeBinary(bytes);
  EXPECT_EQ(escaped, std::string("a}\x04"
                                 "b}\x03"
                                 "c}]d}\x0a"
                                 "e\0f",
                                 15));
  EXPECT_EQ(unescapeBinary(escaped), bytes);
  // An escape byte with nothing after it is malformed.
  EXPECT_EQ(unescapeBinary("ab}"), std::nullopt);
}

TEST(HexFields, ParseOnlyWhatIsWellFormed) {
  EXPECT_EQ(fromHex("00fFa5"), std::string("\x00\xff\xa5", 3));
  EXPECT_EQ(fromHex("abc"), std::nullopt);
  EXPECT_EQ(fromHex("0g"), std::nullopt);
  EXPECT_EQ(toHex(std::string("\x00\xff\x10", 3)), "00ff10");

  EXPECT_EQ(parseHex32("ffffffff"), 0xFFFFFFFFu);
  EXPECT_EQ(parseHex32("1ffffffff"), std::nullopt);  // more than 32 bits
  EXPECT_EQ(parseHex32(""), std::nullopt);
  EXPECT_EQ(parseHex32("-1"), std::nullopt);
  EXPECT_EQ(parseHex32("2000 "), std::nullopt);

  EXPECT_EQ(hexNumber(0), "0");
  EXPECT_EQ(hexNumber(0x20000004), "20000004");
  EXPECT_EQ(hexNumber(0x1000), "1000");
}

TEST(HexFields, RegisterValuesAreLittleEndian) {
  EXPECT_EQ(littleEndianHex(0x12345678, 4), "78563412");
  EXPECT_EQ(littleEndianHex(0x3FF0000000000000ull, 8), "000000000000f03f");
  EXPECT_EQ(parseLittleEndianHex("78563412", 4), 0x12345678u);
  EXPECT_EQ(parseLittleEndianHex("000000000000f03f", 8), 0x3FF0000000000000ull);
  // The digit count must be exactly twice the byte count; six digits do not fill four bytes.
  EXPECT_EQ(parseLittleEndianHex("785634", 4), std::nullopt);
  EXPECT_EQ(parseLittleEndianHex("7856341x", 4), std::nullopt);
}

}  // namespace
}  // namespace fgsim::rsp
