// gdb's remote serial protocol at the byte level: framing, checksums,
// the binary escape and hex fields. Everything from the socket is parsed with
// bounded lengths and checked digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fgsim::rsp {

// The largest packet payload accepted or sent (announced as PacketSize).
constexpr std::size_t kMaxPayload = 4096;

// Splits the byte stream from gdb into packets, acks and interrupts.
//
//   $<payload>#<two hex digits: sum of the payload bytes mod 256>
//   +  ack    -  negative ack    0x03  interrupt (outside a packet)
// Other bytes between packets are ignored.
class PacketDecoder {
 public:
  struct Event {
    enum class Kind { packet, badChecksum, tooLong, interrupt, ack, nack };
    Kind kind;
    std::string payload;  // packet only
    bool operator==(const Event&) const = default;
  };
  void feed(std::string_view bytes, std::vector<Event>& events);

 private:
  enum class State { between, payload, firstDigit, secondDigit };
  State state_ = State::between;
  std::string payload_;
  std::uint8_t sum_ = 0;
  int firstDigit_ = 0;
  bool tooLong_ = false;
};

// $payload#checksum. The payload must not contain unescaped $ # } or *.
std::string framePacket(std::string_view payload);

// The binary form of X packets and qXfer replies: $ # } * as '}' then the byte xor 0x20.
std::string escapeBinary(std::string_view bytes);
// nullopt when an escape is cut off at the end.
std::optional<std::string> unescapeBinary(std::string_view escaped);

std::string toHex(std::string_view bytes);
// nullopt for an odd length or a character that is not a hex digit.
std::optional<std::string> fromHex(std::string_view hex);

// A hex number of 1 to 8 digits, as in addresses and lengths.
std::optional<std::uint32_t> parseHex32(std::string_view hex);

// A number in hex without leading zeros, as in addresses of stop replies.
std::string hexNumber(std::uint32_t value);

// Register values travel in target byte order (little-endian) as 2 digits per byte.
std::string littleEndianHex(std::uint64_t value, int bytes);
std::optional<std::uint64_t> parseLittleEndianHex(std::string_view hex, int bytes);

}  // namespace fgsim::rsp
