/*
 * Converts serial text between raw bytes and its double-quoted script form. The two functions are
 * inverses: whatever quote writes, unquote reads back to the same bytes. Only unquote can reject
 * its input, and it stops at the first malformed character.
 */
#include "frontend/escape.h"

#include <cstdio>

namespace fgsim {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> unquote(const std::string& literal, std::string& why) {
  // The size test keeps a lone '"' from counting as both the opening and the closing quote.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    why = "text must be written in double quotes";
    return std::nullopt;
  }
  std::string bytes;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '"') {
      why = "unescaped '\"' inside the text";
      return std::nullopt;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    // The last character is the closing quote, so it cannot complete an escape: in "a\" the
    // backslash is at 2 of 4 characters, and 2 + 2 >= 4 is refused.
    if (i + 2 >= literal.size()) {
      why = "'\\' at the end of the text";
      return std::nullopt;
    }
    const char e = literal[++i];
    switch (e) {
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'b':
        bytes += '\b';
        break;
      case 't':
        bytes += '\t';
        break;
      case '\\':
        bytes += '\\';
        break;
      case '"':
        bytes += '"';
        break;
      case 'x': {
        // Both digits must lie before the closing quote, at size() - 1. For "\x4" the second index
        // is 4 with size 5, so low becomes -1.
        const int high = i + 1 < literal.size() - 1 ? hexDigit(literal[i + 1]) : -1;
        const int low = i + 2 < literal.size() - 1 ? hexDigit(literal[i + 2]) : -1;
        if (high < 0 || low < 0) {
          why = "\\x needs two hex digits";
          return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        why = std::string("unknown escape '\\") + e + "'";
        return std::nullopt;
    }
  }
  return bytes;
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
        // Where char is signed, bytes from 0x80 up are negative, fail the first test and take the
        // \x form.
        if (c >= 0x20 && c < 0x7F) {
          text += c;
        } else {
          char hex[8];
          // Without the cast a negative char would be sign-extended and print more than two
          // digits.
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          text += hex;
        }
    }
  }
  return text + "\"";
}

}  // namespace fgsim
