/*
 * Turns the byte stream from gdb into events and builds the frames that go back.
 * PacketDecoder::feed is a state machine that takes one character at a time, and its members carry
 * a half-received packet over from one call to the next. The other functions are stateless
 * conversions between bytes, numbers and hex text; the parsing ones return nullopt instead of a
 * partial value. Escapes are a separate layer: feed delivers payloads still escaped and
 * framePacket adds no escapes.
 */
#include "debug/rsp_packet.h"

namespace fgsim::rsp {
namespace {

// Accepts both cases. -1 marks a non-digit, so callers test the sign before they combine digits.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

bool needsEscape(char c) { return c == '$' || c == '#' || c == '}' || c == '*'; }

}  // namespace

void PacketDecoder::feed(std::string_view bytes, std::vector<Event>& events) {
  for (char c : bytes) {
    switch (state_) {
      case State::between:
        if (c == '$') {
          state_ = State::payload;
          payload_.clear();
          sum_ = 0;
          tooLong_ = false;
        } else if (c == '\x03') {
          events.push_back({Event::Kind::interrupt, {}});
        } else if (c == '+') {
          events.push_back({Event::Kind::ack, {}});
        } else if (c == '-') {
          events.push_back({Event::Kind::nack, {}});
        }
        break;
      case State::payload:
        if (c == '#') {
          state_ = State::firstDigit;
        } else if (c == '$') {
          // A new start inside a packet: the previous one was cut off; gdb resends it.
          payload_.clear();
          sum_ = 0;
          tooLong_ = false;
        } else {
          // Summed as received, escape bytes included, and wrapped at 256: payload "OK" gives 0x4F
          // + 0x4B = 0x9A.
          sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
          if (payload_.size() < kMaxPayload) {
            payload_ += c;
          } else {
            // The excess is dropped but reading goes on to the '#', so memory stays bounded and
            // the tail is not taken for acks or interrupts.
            tooLong_ = true;
          }
        }
        break;
      case State::firstDigit:
        // A bad digit is stored as -1 and judged only after the second one, so both checksum
        // characters are consumed either way.
        firstDigit_ = hexDigitValue(c);
        state_ = State::secondDigit;
        break;
      case State::secondDigit: {
        const int second = hexDigitValue(c);
        state_ = State::between;
        // Tested before the checksum: an oversized packet reports tooLong whether or not its sum
        // matches.
        if (tooLong_) {
          events.push_back({Event::Kind::tooLong, {}});
        } else if (firstDigit_ < 0 || second < 0 || firstDigit_ * 16 + second != sum_) {
          events.push_back({Event::Kind::badChecksum, {}});
        } else {
          events.push_back({Event::Kind::packet, std::move(payload_)});
        }
        // A moved-from string has unspecified contents; this makes it empty again.
        payload_.clear();
        break;
      }
    }
  }
}

std::string framePacket(std::string_view payload) {
  std::uint8_t sum = 0;
  for (char c : payload) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  std::string framed;
  framed.reserve(payload.size() + 4);
  framed += '$';
  framed += payload;
  framed += '#';
  framed += kDigits[sum >> 4];
  framed += kDigits[sum & 0xF];
  return framed;
}

std::string escapeBinary(std::string_view bytes) {
  std::string escaped;
  escaped.reserve(bytes.size());
  for (char c : bytes) {
    if (needsEscape(c)) {
      escaped += '}';
      // '#' (0x23) becomes '}' 0x03; the same xor in unescapeBinary restores it.
      escaped += static_cast<char>(c ^ 0x20);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> unescapeBinary(std::string_view escaped) {
  std::string bytes;
  bytes.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '}') {
      bytes += escaped[i];
    } else if (++i < escaped.size()) {
      bytes += static_cast<char>(escaped[i] ^ 0x20);
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

std::string toHex(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::uint32_t> parseHex32(std::string_view hex) {
  // Eight digits fill 32 bits exactly, so the shift below cannot lose any.
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : hex) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string hexNumber(std::uint32_t value) {
  std::string hex;
  // The body runs once even for 0, which gives "0". Digits come lowest first and go in at the
  // front: 0x1A0 yields "0", "a0", "1a0".
  do {
    hex.insert(hex.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return hex;
}

std::string littleEndianHex(std::uint64_t value, int bytes) {
  std::string hex;
  for (int i = 0; i < bytes; ++i) {
    // Lowest byte first: 0x12345678 in 4 bytes gives "78563412". `bytes` must not exceed 8, as a
    // shift by 64 is undefined.
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::optional<std::uint64_t> parseLittleEndianHex(std::string_view hex, int bytes) {
  if (bytes < 1 || bytes > 8 || hex.size() != static_cast<std::size_t>(bytes) * 2) return std::nullopt;
  const auto raw = fromHex(hex);
  if (!raw) return std::nullopt;
  std::uint64_t value = 0;
  // Folds from the last byte, the most significant, to the first: "78563412" gives 0x12345678.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>((*raw)[i]);
  return value;
}

}  // namespace fgsim::rsp
