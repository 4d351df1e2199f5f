// The C escapes scripts use for serial text: \r \n \b \t \\ \" and \xHH.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace fgsim {

// Bytes of a double-quoted literal (quotes included in `literal`); nullopt with
// `why` filled when it is malformed.
std::optional<std::string> unquote(const std::string& literal, std::string& why);

// A double-quoted POSIX extended regular expression (quotes included): \" is a
// quote, the escapes above stand for their byte (taken literally, also where
// the byte is special to the expression, e.g. \x2e is a dot), and any other
// backslash pair is the expression's own (\. \* \[ \\). nullopt with `why`
// filled when malformed, for a NUL byte, or for a back-reference (\1 .. \9,
// whose matching time can grow exponentially).
std::optional<std::string> unquotePattern(const std::string& literal, std::string& why);

// Double-quoted form of `bytes`: printable ASCII as is, the named escapes, \xHH for the rest.
std::string quote(const std::string& bytes);

// Messages quote at most this much of a word, so one bad long line stays one readable line.
constexpr std::size_t kShownLimit = 40;
// `text` for a message: single-quoted, escaped as by quote(), cut after kShownLimit bytes ("...'").
std::string shown(const std::string& text);

}  // namespace fgsim
