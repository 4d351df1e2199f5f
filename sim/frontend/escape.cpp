/*
 * Converts between raw bytes and the backslash escapes scripts write for them. unquote() and
 * unquotePattern() first pass the literal to wellQuoted(), whose checks let them read the
 * character after a backslash without a bounds test; both then walk the text between the quotes
 * and leave the named escapes and \xHH to escapedByte(). quote() goes the other way, and shown()
 * builds on it for messages. No state is kept between calls.
 */
#include "frontend/escape.h"

#include <cstdio>
#include <string_view>

namespace fgsim {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The named escape or \xHH at literal[i] (the backslash's index): its byte, with
// `i` on its last character; nullopt for another escape (`i` unchanged, `why` filled).
std::optional<char> escapedByte(const std::string& literal, std::size_t& i, std::string& why) {
  const char e = literal[i + 1];
  switch (e) {
    case 'r':
      ++i;
      return '\r';
    case 'n':
      ++i;
      return '\n';
    case 'b':
      ++i;
      return '\b';
    case 't':
      ++i;
      return '\t';
    case 'x': {
      // size() - 1 is the closing quote's index, so a digit must lie before it: in "\x4" (5
      // characters with its quotes) the second digit would be at index 4, which is refused. \x41
      // gives 4 * 16 + 1 = 65.
      const int high = i + 2 < literal.size() - 1 ? hexDigit(literal[i + 2]) : -1;
      const int low = i + 3 < literal.size() - 1 ? hexDigit(literal[i + 3]) : -1;
      if (high < 0 || low < 0) {
        why = "\\x needs two hex digits";
        return std::nullopt;
      }
      i += 3;
      return static_cast<char>(high * 16 + low);
    }
    default:
      why = std::string("unknown escape '\\") + e + "'";
      return std::nullopt;
  }
}

// The checks both literals share: in double quotes, no bare quote inside, no
// backslash at the end.
bool wellQuoted(const std::string& literal, std::string& why) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    why = "text must be written in double quotes";
    return false;
  }
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '"') {
      why = "unescaped '\"' inside the text";
      return false;
    }
    if (literal[i] == '\\') {
      if (i + 2 >= literal.size()) {
        why = "'\\' at the end of the text";
        return false;
      }
      ++i;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> unquote(const std::string& literal, std::string& why) {
  if (!wellQuoted(literal, why)) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (literal[i + 1] == '\\' || literal[i + 1] == '"') {
      bytes += literal[++i];
      continue;
    }
    const auto byte = escapedByte(literal, i, why);
    if (!byte) return std::nullopt;
    bytes += *byte;
  }
  return bytes;
}

std::optional<std::string> unquotePattern(const std::string& literal, std::string& why) {
  if (!wellQuoted(literal, why)) return std::nullopt;
  constexpr std::string_view kSpecial = ".[]()*+?{}|^$\\";
  std::string pattern;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c != '\\') {
      pattern += c;
      continue;
    }
    const char next = literal[i + 1];
    if (next == '"') {
      pattern += literal[++i];
      continue;
    }
    if (next >= '1' && next <= '9') {
      why = "back-references (\\1 .. \\9) are not taken";
      return std::nullopt;
    }
    if (const auto byte = escapedByte(literal, i, why)) {
      // \x2e becomes \. here, while \x41 is added as a plain A.
      if (kSpecial.find(*byte) != std::string_view::npos) pattern += '\\';
      pattern += *byte;
    } else if (next == 'x') {
      return std::nullopt;
    } else {
      // The expression's own pair, such as \. or \\, is kept whole. escapedByte() has already
      // filled `why` by now, so only the returned optional tells success from failure.
      pattern += c;
      pattern += literal[++i];
    }
  }
  if (pattern.find('\0') != std::string::npos) {
    why = "a pattern cannot hold a NUL byte";
    return std::nullopt;
  }
  return pattern;
}

std::string quote(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    switch (c) {
      case '\r':
        text += "\\r";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\b':
        text += "\\b";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          text += c;
        } else {
          char hex[8];
          // Without the cast a negative char would be sign-extended, and byte 0xff would print as
          // \xffffffff instead of \xff.
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          text += hex;
        }
    }
  }
  return text + "\"";
}

std::string shown(const std::string& text) {
  // Cut before quoting, so an escape is not split; 40 newlines still show as 80 characters.
  const std::string quoted = quote(text.substr(0, kShownLimit));
  return "'" + quoted.substr(1, quoted.size() - 2) + (text.size() > kShownLimit ? "...'" : "'");
}

}  // namespace fgsim
