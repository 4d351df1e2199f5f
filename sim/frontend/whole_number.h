// Whole numbers as the command line and the scripts write them: decimal
// ("12", "-3") or hexadecimal after 0x ("0x1F"), the whole word and nothing
// else (no blanks, no sign before 0x, no "+").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fgsim {

// nullopt when `text` is not such a number or does not fit 64 bits.
std::optional<std::int64_t> parseWholeNumber(const std::string& text);

// `text` as a number in [low, high]; else std::invalid_argument saying
// "WHAT 'text' is not a whole number" or "WHAT text outside LOW..HIGH".
std::int64_t wholeNumber(const std::string& what, const std::string& text, std::int64_t low,
                         std::int64_t high);

}  // namespace fgsim
