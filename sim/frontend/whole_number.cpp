/*
 * Both public functions share one strict parser over std::from_chars; its overflow flag matters
 * only to the range-checked one, which picks its message by it.
 */
#include "frontend/whole_number.h"

#include <charconv>
#include <stdexcept>

#include "frontend/escape.h"

namespace fgsim {

namespace {

// `tooLarge` tells a number beyond 64 bits from a word that is none.
std::optional<std::int64_t> parse(const std::string& text, bool& tooLarge) {
  tooLarge = false;
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
  // 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  // from_chars takes a '-' of its own; a hex number has none.
  if (first == last || (hex && *first == '-') || (*first == '-' && first + 1 == last)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
  // On overflow from_chars still moves `end` past all the digits, so 99999999999999999999 is too
  // large while the same digits followed by "z" are no number.
  tooLarge = error == std::errc::result_out_of_range && end == last;
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(const std::string& text) {
  bool tooLarge = false;
  return parse(text, tooLarge);
}

std::int64_t wholeNumber(const std::string& what, const std::string& text, std::int64_t low,
                         std::int64_t high) {
  bool tooLarge = false;
  const auto value = parse(text, tooLarge);
  if (!value && !tooLarge) throw std::invalid_argument(what + " " + shown(text) + " is not a whole number");
  // An overflowed number arrives here without a value, so !value has to be tested before *value is
  // read.
  if (!value || *value < low || *value > high)
    throw std::invalid_argument(what + " " + text + " outside " + std::to_string(low) + ".." +
                                std::to_string(high));
  return *value;
}

}  // namespace fgsim
