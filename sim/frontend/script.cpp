/*
 * Runs a text script against an emulated machine, or one line at a time as a debugger's monitor
 * command. run() reads the lines; execute() splits each into words, finds its entry in the table
 * of commands() and calls that handler, which acts on the board or lets emulated time pass.
 * Handlers report by exception, BadLine or Failed, which run() turns into exit codes and monitor()
 * into answer text. They share the script's clock scriptTime_, the serial text received_ not yet
 * consumed, and lineStart_, which tells whether that text begins a line. A firmware fault or exit
 * is not thrown: handlers return quietly and run() looks for it after the line.
 */
#include "frontend/script.h"

#include <regex.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "base/internal_error.h"
#include "base/state_archive.h"
#include "board/serial_terminal.h"
#include "frontend/escape.h"
#include "frontend/panel_image.h"
#include "frontend/whole_number.h"

namespace fgsim {

namespace {

// Times are whole picoseconds, so 1 ms is 10^9 and the ninth decimal of a millisecond is still
// exact.
constexpr Picos kPicosPerMilli = 1'000'000'000;
constexpr Picos kDefaultTouch = 100 * kPicosPerMilli;
constexpr Picos kDefaultUntil = 10'000 * kPicosPerMilli;
constexpr Picos kDefaultSettle = 40 * kPicosPerMilli;
constexpr Picos kDefaultExpect = 1'000 * kPicosPerMilli;
constexpr Picos kSettleLimit =
    60'000 * kPicosPerMilli;                 // a display never idle for that long is an answer too
constexpr Picos kPollStep = kPicosPerMilli;  // how often settle looks at the display bus, expect at the text

// A line the script cannot run: exit kExitBadScript.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A check that does not hold: the script ends with `code`.
struct Failed : std::runtime_error {
  Failed(int exitCode, const std::string& why) : std::runtime_error(why), code(exitCode) {}
  int code;
};

// One line of `in` without its newline; false at the end of the input. At
// kLongestLine bytes without a newline it stops reading and sets `tooLong`, so
// an endless line (a device) fails at once.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  // Reads the stream buffer directly and leaves the stream's state flags alone, so the return
  // value is the sole sign of the end. A last line without a newline still counts: "up" at the end
  // of the input gives true, and the next call gives false.
  std::streambuf& buffer = *in.rdbuf();
  for (int c = buffer.sbumpc();; c = buffer.sbumpc()) {
    if (c == std::char_traits<char>::eof()) return !line.empty();
    if (c == '\n') return true;
    // Tested after the newline, so a line of exactly kLongestLine bytes followed by '\n' is
    // accepted; one byte more sets tooLong.
    if (line.size() == kLongestLine) {
      tooLong = true;
      return true;
    }
    line += static_cast<char>(c);
  }
}

// Splits on blanks; a double-quoted word keeps its blanks and escapes (quotes included).
ScriptRunner::Words words(const std::string& line) {
  ScriptRunner::Words result;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A '#' opens a comment at the start of a word and nowhere else: `a#b` stays one word, `a #b`
    // gives just `a`.
    if (line[i] == '#') break;
    std::size_t end = i;
    if (line[i] == '"') {
      for (end = i + 1; end < line.size() && line[end] != '"'; ++end) {
        // Steps over the escaped byte so that \" does not close the text. A backslash as the
        // line's last byte moves `end` past the size, hence the >= in the test below the loop.
        if (line[end] == '\\') ++end;
      }
      if (end >= line.size()) throw BadLine("unterminated text");
      ++end;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    }
    // Keeps the quotation marks, which unquote and unquotePattern expect later. No blank is needed
    // after a closing one: `"a"b` gives two words.
    result.push_back(line.substr(i, end - i));
    i = end;
  }
  return result;
}

// std::invalid_argument is a logic_error, which the runtime_error handlers in run() and monitor()
// do not catch; turned into BadLine, it is reported as an error of the line.
std::int64_t integer(const std::string& text, std::int64_t low, std::int64_t high, const char* what) {
  try {
    return wholeNumber(what, text, low, high);
  } catch (const std::invalid_argument& e) {
    throw BadLine(e.what());
  }
}

// Bounds are inclusive, 0 to the screen's size minus one, so that y * kScreenWidth + x in pixel()
// and assertPixel() stays inside the screen.
int coordinate(const std::string& text, bool x) {
  return static_cast<int>(integer(text, 0, (x ? kScreenWidth : kScreenHeight) - 1, x ? "X" : "Y"));
}

// Replaces parseMillis's bare exception text with a message that states the accepted form.
Picos millis(const std::string& text) {
  try {
    return parseMillis(text);
  } catch (const std::invalid_argument&) {
    throw BadLine(shown(text) + " is not a time in milliseconds (0 to " + kLongestTimeText +
                  ", at most 9 decimals)");
  }
}

// A word for a message as written, cut after kShownLimit bytes (a quoted one keeps its closing quote).
std::string literal(const std::string& word) {
  if (word.size() <= kShownLimit) return word;
  return word.substr(0, kShownLimit) + (word[0] == '"' ? "...\"" : "...");
}

// The newest bytes of `text` for a message, quoted.
std::string tail(const std::string& text) {
  if (text.empty()) return "nothing";
  if (text.size() <= kShownLimit) return quote(text);
  // Drops the opening quotation mark that quote() wrote, since the prefix brings its own: the last
  // bytes `xyz` come out as "...xyz" with one pair of marks.
  return "\"..." + quote(text.substr(text.size() - kShownLimit)).substr(1);
}

// A POSIX extended regular expression (regex.h: linear in the text, no
// recursion), written as escape.h's unquotePattern takes it. With
// REG_NEWLINE: '^' and '$' match at each line's start and end ('\n'), '.' and
// [^...] never match '\n'.
class Pattern {
 public:
  // When this throws, the destructor does not run, so regfree sees only an expression that regcomp
  // has compiled.
  explicit Pattern(const std::string& word) {
    std::string why;
    const auto text = unquotePattern(word, why);
    if (!text) throw BadLine(why);
    if (const int error = regcomp(&regex_, text->c_str(), REG_EXTENDED | REG_NEWLINE); error != 0) {
      char message[128];
      regerror(error, &regex_, message, sizeof message);
      throw BadLine(std::string("bad regular expression: ") + message);
    }
  }
  ~Pattern() { regfree(&regex_); }
  // regex_t owns memory that regcomp allocated; a copied Pattern would free it twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match in `text` as [begin, end); `lineStart`: text[0] starts a line.
  std::optional<std::pair<std::size_t, std::size_t>> find(const std::string& text, bool lineStart) const {
    regmatch_t match{};
    // With REG_STARTEND these two fields give the range to search, so a NUL byte in the received
    // text does not end the search as it would for a C string.
    match.rm_so = 0;
    match.rm_eo = static_cast<regoff_t>(text.size());
    // REG_NOTBOL stops '^' from matching at text[0] when earlier bytes of that line have already
    // been consumed or dropped. With `K\n` left over from `OK\n`, `^K` must not match.
    if (regexec(&regex_, text.data(), 1, &match, REG_STARTEND | (lineStart ? 0 : REG_NOTBOL)) != 0)
      return std::nullopt;
    return std::pair<std::size_t, std::size_t>(match.rm_so, match.rm_eo);
  }

 private:
  regex_t regex_;
};

// The comparison operators of `assert`.
enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

// `ordered` false leaves == and != as the accepted operators, for texts and pixels, where less and
// greater are refused as a bad line.
Comparison comparison(const std::string& text, bool ordered) {
  static const std::pair<const char*, Comparison> kOperators[] = {
      {"==", Comparison::equal},       {"!=", Comparison::notEqual}, {"<", Comparison::less},
      {"<=", Comparison::lessOrEqual}, {">", Comparison::greater},   {">=", Comparison::greaterOrEqual}};
  for (const auto& [name, op] : kOperators) {
    if (text == name && (ordered || op == Comparison::equal || op == Comparison::notEqual)) return op;
  }
  throw BadLine("unknown comparison " + shown(text) + (ordered ? " (== != < <= > >=)" : " (== !=)"));
}

// Floats follow the language's rules for NaN: every comparison with it is false except notEqual,
// so a variable holding NaN fails `== nan` and passes `!= nan`.
template <class T>
bool holds(Comparison op, const T& actual, const T& wanted) {
  switch (op) {
    case Comparison::equal:
      return actual == wanted;
    case Comparison::notEqual:
      return !(actual == wanted);
    case Comparison::less:
      return actual < wanted;
    case Comparison::lessOrEqual:
      return actual <= wanted;
    case Comparison::greater:
      return actual > wanted;
    case Comparison::greaterOrEqual:
      return actual >= wanted;
  }
  return false;
}

// A firmware global as `peek` reads it.
struct Peeked {
  // Selects which of integer, real and text carries the value; the others keep their defaults.
  // `answer` is filled for each kind.
  enum class Kind { integer, real, text };
  Kind kind;
  std::int64_t integer = 0;
  std::int64_t low = 0, high = 0;  // the type's range, for an integer
  float real = 0;
  std::string text;
  std::string answer;  // as `peek` prints it
};

// The type is taken on the script's word: nothing here compares it with the symbol's size, which
// matters for `char` alone. An unknown symbol, an unknown type and a failed read all end as
// BadLine.
Peeked readPeek(const Machine& machine, const std::string& symbol, const std::string& type) {
  if (!machine.hasSymbol(symbol)) throw BadLine("unknown symbol " + shown(symbol));
  const std::uint32_t at = machine.symbolAddress(symbol);
  struct IntegerType {
    const char* name;
    unsigned size;
    bool isSigned;
  };
  static const IntegerType kIntegers[] = {{"u8", 1, false}, {"i8", 1, true},   {"u16", 2, false},
                                          {"i16", 2, true}, {"u32", 4, false}, {"i32", 4, true}};
  Peeked p{};
  try {
    for (const IntegerType& t : kIntegers) {
      if (type != t.name) continue;
      // The limits are worked out in 64 bits, as 1 << 32 would not fit in 32. For i8, bits is 8
      // and the range -128 to 127; for u32 it is 0 to 4294967295.
      const unsigned bits = 8 * t.size;
      const std::uint32_t raw = t.size == 1   ? machine.read8(at)
                                : t.size == 2 ? machine.read16(at)
                                              : machine.read32(at);
      p.kind = Peeked::Kind::integer;
      p.low = t.isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
      p.high = t.isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
      // The read gives an unsigned value; a signed type above its maximum has 2^bits taken off. An
      // i8 byte 0xFE is 254, more than 127, so it becomes 254 - 256 = -2.
      p.integer = t.isSigned && raw > static_cast<std::uint64_t>(p.high)
                      ? static_cast<std::int64_t>(raw) - (std::int64_t{1} << bits)
                      : static_cast<std::int64_t>(raw);
      p.answer = std::to_string(p.integer);
      return p;
    }
    if (type == "f32") {
      p.kind = Peeked::Kind::real;
      p.real = machine.readFloat(at);
      char text[32];
      // Nine significant digits tell any two different floats apart: 0.1f prints as 0.100000001.
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(p.real));
      p.answer = text;
      return p;
    }
    if (type == "char") {
      // A character array up to its terminating NUL (a single char is an array of one).
      p.kind = Peeked::Kind::text;
      // The symbol's size bounds the loop, so an array without a NUL does not run on into the next
      // variable. A size of 0 still reads one byte.
      const std::uint32_t size = std::max<std::uint32_t>(machine.symbolSize(symbol), 1);
      for (std::uint32_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(machine.read8(at + i));
        if (c == '\0') break;
        p.text += c;
      }
      p.answer = quote(p.text);
      return p;
    }
  } catch (const std::runtime_error& e) {
    // Names the symbol in front of the memory read's own message. The unknown type is thrown
    // outside the try and so goes without this prefix.
    throw BadLine("peek " + shown(symbol) + ": " + e.what());
  }
  throw BadLine("unknown type " + shown(type) + " (u8 i8 u16 i16 u32 i32 f32 char)");
}

// Display memory's 0xhhhh (RGB565) or the 0xRRGGBB a screenshot shows for it (the backlight on).
struct PixelValue {
  bool rgb888;
  std::uint32_t value;
};

PixelValue pixelValue(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // The length alone picks the format, so leading zeros count: 0x001f has 6 characters and is
  // RGB565, 0x00001f has 8 and is RGB888.
  if (!hex || (text.size() != 6 && text.size() != 8))
    throw BadLine("pixel value " + shown(text) + " is neither 0xhhhh (RGB565) nor 0xRRGGBB");
  return PixelValue{text.size() == 8, static_cast<std::uint32_t>(integer(text, 0, 0xFFFFFF, "pixel value"))};
}

// Passes the backlight as on whatever the board's state, so an 0xRRGGBB assertion tests display
// memory and still holds while the panel is dark.
std::uint32_t rgb888(std::uint16_t rgb565) {
  const Rgb c = toRgb(rgb565, true);
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// `digits` is a minimum width filled with zeros: 0x1f with 4 digits gives 0x001f, the form
// pixelValue() reads back.
std::string hexText(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

}  // namespace

std::span<const ScriptRunner::Command> ScriptRunner::commands() {
  // One table serves parsing, help and the monitor. The two numbers bound the argument count after
  // the name; the first flag says that emulated time passes, the second that the command may be
  // used while halted under a debugger. "trace stop" has to stay after "trace", because execute()
  // lets the later match win.
  static const Command kCommands[] = {
      {"run", "MS", 1, 1, true, false, "advance emulated time by MS ms (decimals, up to 999999999.999999999)",
       &ScriptRunner::runFor},
      {"touch", "X Y [MS]", 2, 3, true, true, "finger down at pixel (X, Y), held MS ms (default 100), lifted",
       &ScriptRunner::touch},
      {"down", "X Y", 2, 2, false, true, "finger down at pixel (X, Y)", &ScriptRunner::down},
      {"move", "X Y", 2, 2, false, true, "the finger, down, moved to pixel (X, Y)", &ScriptRunner::move},
      {"up", "", 0, 0, false, true, "finger lifted", &ScriptRunner::up},
      {"type", "\"TEXT\"", 1, 1, true, true,
       "TEXT to the serial receive line (escapes \\r \\n \\b \\t \\\\ \\\" \\xHH)", &ScriptRunner::type},
      {"uart", "", 0, 0, false, true, "-> uart \"BYTES\": received since the last uart or expect match",
       &ScriptRunner::uart},
      {"screenshot", "FILE.png [SCALE]", 1, 2, false, true, "the panel as it looks now",
       &ScriptRunner::screenshot},
      {"pixel", "X Y", 2, 2, false, true, "-> pixel X Y 0xhhhh (RGB565)", &ScriptRunner::pixel},
      {"peek", "SYMBOL TYPE", 2, 2, false, true, "-> peek SYMBOL VALUE; TYPE u8 i8 u16 i16 u32 i32 f32 char",
       &ScriptRunner::peek},
      {"stats", "", 0, 0, false, true, "-> stats cycles=... instructions=... faults=...",
       &ScriptRunner::stats},
      {"reset", "", 0, 0, false, false, "the chip's reset pin (time restarts at 0)", &ScriptRunner::reset},
      {"until", "SYMBOL [MS]", 1, 2, true, false,
       "run until SYMBOL is entered, at most MS ms (default 10000), else fail", &ScriptRunner::until},
      {"settle", "[MS]", 0, 1, true, false, "run until the display bus has been idle MS ms (default 40)",
       &ScriptRunner::settle},
      {"expect", "\"REGEX\" [MS]", 1, 2, true, false,
       "run until the received text matches REGEX, at most MS ms (default 1000), else fail",
       &ScriptRunner::expect},
      {"expect-not", "\"REGEX\" [MS]", 1, 2, true, false,
       "run MS ms (default 1000), failing if the received text matches REGEX", &ScriptRunner::expectNot},
      {"assert peek", "SYMBOL TYPE OP VALUE", 4, 4, false, true,
       "fail unless the peeked value OP VALUE holds (OP == != < <= > >=)", &ScriptRunner::assertPeek},
      {"assert pixel", "X Y OP VALUE", 4, 4, false, true,
       "fail unless the pixel OP VALUE holds (OP == !=, VALUE 0xhhhh or 0xRRGGBB)",
       &ScriptRunner::assertPixel},
      {"trace", "FILE.vcd [SIGNALS]", 1, 2, false, true,
       "the logic analyzer from now on (SIGNALS: names or globs, comma-separated)", &ScriptRunner::trace},
      {"trace stop", "", 0, 0, false, true, "the trace's end, its file complete", &ScriptRunner::traceStop},
      {"coverage", "start|stop|write FILE.info", 1, 2, false, true,
       "record from start to stop; write the LCOV coverage of the firmware's sources",
       &ScriptRunner::coverage},
      {"profile", "start|stop|write FILE", 1, 2, false, true,
       "the same record; write its cycle profile in callgrind's format", &ScriptRunner::profile},
      {"snapshot", "NAME", 1, 1, false, false, "the whole board now, kept as NAME", &ScriptRunner::snapshot},
      {"restore", "NAME", 1, 1, false, false,
       "the board back at snapshot NAME; the script goes on from there", &ScriptRunner::restore},
  };
  return kCommands;
}

std::string ScriptRunner::commandsHelp() { return usageLines(false); }

std::string ScriptRunner::usageLines(bool monitorOnly) {
  std::string text;
  for (const Command& c : commands()) {
    if (monitorOnly && !c.monitor) continue;
    std::string usage = std::string(c.name) + (c.arguments.empty() ? "" : " ") + std::string(c.arguments);
    // Pads to column 34 but keeps at least one blank before the description: the 35 characters of
    // `coverage start|stop|write FILE.info` become 36.
    usage.resize(std::max<std::size_t>(usage.size() + 1, 34), ' ');
    text += "  " + usage + std::string(c.does) + "\n";
  }
  return text;
}

// Works in integers so that no decimal is rounded. "1.5" gives 1 * 10^9 from the whole part, then
// 5 * 10^8 from the first decimal: 1,500,000,000 ps.
Picos parseMillis(const std::string& text) {
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto digits = [](const std::string& s) {
    for (const char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // Either side of the dot may carry the number, so ".5" passes, but "5.", "." and "" do not. A
  // second dot fails the digit test. Nine digits on each side keep stoull from overflowing and the
  // result below 10^18, which fits in 64 bits.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) || fraction.size() > 9 ||
      whole.size() > 9 || (dot != std::string::npos && fraction.empty()))
    throw std::invalid_argument(text);
  Picos value = whole.empty() ? 0 : std::stoull(whole) * kPicosPerMilli;
  Picos scale = kPicosPerMilli / 10;
  for (const char c : fraction) {
    value += static_cast<Picos>(c - '0') * scale;
    scale /= 10;
  }
  return value;
}

// The inverse of parseMillis: its output is read back as the same time.
std::string formatMillis(Picos time) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(time / kPicosPerMilli),
                static_cast<unsigned long long>(time % kPicosPerMilli));
  std::string result = text;
  while (result.back() == '0') result.pop_back();
  // The dot ends the removal of zeros, so a whole number keeps its own: "40.000000000" shrinks to
  // "40." and then to "40".
  if (result.back() == '.') result.pop_back();
  return result;
}

// One line of name=value fields, with an irq_ field for each handler in irqEntries. The time is
// cut to whole nanoseconds, so 1999 ps shows as 1.
std::string formatStats(const Stats& s, Picos now) {
  std::ostringstream line;
  line << "stats cycles=" << s.cycles << " instructions=" << s.instructions << " stack_peak=" << s.stackPeak
       << " spi_words=" << s.spiWords << " ssi_busy_cycles=" << s.ssiBusyCycles
       << " uart_tx_bytes=" << s.uartTxBytes << " faults=" << s.faults << " unmodelled=" << s.unmodelled
       << " slices=" << s.slices << " time_ns=" << now / 1000;
  for (const auto& [handler, count] : s.irqEntries) line << " irq_" << handler << "=" << count;
  return line.str();
}

// Compares with the room left instead of adding first, since the sum could wrap round and pass for
// an early time.
Picos ScriptRunner::deadline(Picos duration) const {
  if (duration > kNever - scriptTime_) throw BadLine("the script's time would pass the end of fgsim's clock");
  return scriptTime_ + duration;
}

// Counts from the script's own clock and not from machine_.now(), so a difference between the time
// asked for and where the machine stopped is not carried into later commands. If deadline()
// throws, the clock is unchanged.
void ScriptRunner::advance(Picos duration) {
  scriptTime_ = deadline(duration);
  machine_.runUntil(scriptTime_);
}

// Moves the board's new serial output to the end of received_ and tells whether there was some,
// which lets expect() and expectNot() skip a search over unchanged text.
bool ScriptRunner::collect() {
  const std::string fresh = machine_.board().takeSerialOutput();
  if (fresh.empty()) return false;
  received_ += fresh;
  if (received_.size() > SerialTerminal::kOutputKept) {
    const std::size_t dropped = received_.size() - SerialTerminal::kOutputKept;
    // Must be read before the erase: the last byte dropped decides whether the kept text begins a
    // line. If `ab\n` is dropped from `ab\ncd`, the byte before `c` is '\n' and the result is
    // true.
    lineStart_ = received_[dropped - 1] == '\n';
    received_.erase(0, dropped);
  }
  return true;
}

void ScriptRunner::execute(const std::string& line) {
  const Words w = words(line);
  if (w.empty()) return;
  const Command* command = nullptr;
  std::string usages;  // of the commands whose first word this is
  for (const Command& c : commands()) {
    const auto space = c.name.find(' ');
    const std::string_view first = c.name.substr(0, space);
    if (w[0] != first) continue;
    // Gathered for each command that shares the first word, so a wrong `trace` line shows the
    // usage of both `trace` and `trace stop`.
    usages += (usages.empty() ? "usage: " : " or ") + std::string(c.name) + (c.arguments.empty() ? "" : " ") +
              std::string(c.arguments);
    // A one-word name matches on the first word alone; a two-word name needs the second as well
    // and then replaces the earlier match. `trace stop` thus selects first "trace", then "trace
    // stop", whereas `trace out.vcd` stays with "trace". `assert` alone selects nothing and gets
    // the usages.
    if (space == std::string_view::npos || (w.size() > 1 && w[1] == c.name.substr(space + 1))) command = &c;
  }
  if (usages.empty()) throw BadLine("unknown command " + shown(w[0]));
  if (command == nullptr) throw BadLine(usages);
  // The second word of a name such as "assert peek" is not an argument, so handlers see w[0] as
  // the first word after the whole name.
  const std::size_t nameWords = command->name.find(' ') == std::string_view::npos ? 1 : 2;
  const Words arguments(w.begin() + static_cast<std::ptrdiff_t>(nameWords), w.end());
  if (arguments.size() < command->fewest || arguments.size() > command->most) throw BadLine(usages);
  // While halted, the debugger decides when the machine runs, so commands that would run or rewind
  // it are turned away before their handler starts.
  if (halted_ && !command->monitor) {
    throw BadLine("'" + std::string(command->name) + "' is a script command; under the debugger use " +
                  (command->timePasses ? "continue" : "monitor reset"));
  }
  (this->*command->handler)(arguments);
}

void ScriptRunner::runFor(const Words& w) { advance(millis(w[0])); }

void ScriptRunner::touch(const Words& w) {
  Board& board = machine_.board();
  const int x = coordinate(w[0], true);
  const int y = coordinate(w[1], false);
  // All arguments are read before the finger goes down, so a bad time leaves the panel untouched.
  const Picos hold = w.size() > 2 ? millis(w[2]) : kDefaultTouch;
  board.fingerDown(x, y);
  if (halted_) {
    // Time stands still while halted, so the lift is scheduled for when the board runs again. The
    // callback captures the board and not this runner, because monitor()'s runner is gone by then.
    machine_.scheduler().at(machine_.now() + hold, [&board] { board.fingerUp(); });
    return;
  }
  advance(hold);
  board.fingerUp();
}

void ScriptRunner::down(const Words& w) {
  machine_.board().fingerDown(coordinate(w[0], true), coordinate(w[1], false));
}

void ScriptRunner::move(const Words& w) {
  machine_.board().fingerMove(coordinate(w[0], true), coordinate(w[1], false));
}

void ScriptRunner::up(const Words&) { machine_.board().fingerUp(); }

void ScriptRunner::type(const Words& w) {
  std::string why;
  const auto bytes = unquote(w[0], why);
  if (!bytes) throw BadLine(why);
  Board& board = machine_.board();
  if (halted_) {
    // Queued text waits in emulated time, which stands still while halted: one
    // text (one line) at a time keeps the queue bounded.
    const Picos lineFree = board.sendSerial("");
    if (lineFree > machine_.now()) {
      throw BadLine("earlier typed text is still being sent (until " + formatMillis(lineFree) +
                    " ms): let the board run first");
    }
  }
  const Picos lastStopBit = board.sendSerial(*bytes);
  // Waits for the last stop bit, so the next command starts after the whole text has gone out.
  // While halted the text stays queued and the command returns at once.
  if (!halted_ && lastStopBit > scriptTime_) advance(lastStopBit - scriptTime_);
}

void ScriptRunner::uart(const Words&) {
  // Fetches the newest output first. What is printed is also consumed, so a later expect cannot
  // match it; lineStart_ changes only if there was text to consume.
  collect();
  out_ << "uart " << quote(received_) << "\n";
  if (!received_.empty()) lineStart_ = received_.back() == '\n';
  received_.clear();
}

void ScriptRunner::screenshot(const Words& w) {
  const int scale = w.size() > 1 ? static_cast<int>(integer(w[1], 1, 8, "SCALE")) : 1;
  try {
    // Under the monitor the file is opened through the output folder, and `file` stays in scope
    // until the image is written. A script's path is used as given.
    if (outputs_) {
      const OutputFolder::File file = outputs_->open(w[0]);
      writePanelPng(file.name(), machine_.board().screen(), machine_.board().backlightOn(), scale);
    } else {
      writePanelPng(w[0], machine_.board().screen(), machine_.board().backlightOn(), scale);
    }
  } catch (const std::runtime_error& e) {
    throw BadLine(e.what());
  }
}

void ScriptRunner::pixel(const Words& w) {
  const int x = coordinate(w[0], true);
  const int y = coordinate(w[1], false);
  // The screen is stored row by row. The value is display memory itself, whatever the backlight.
  out_ << "pixel " << x << " " << y << " " << hexText(machine_.board().screen()[y * kScreenWidth + x], 4)
       << "\n";
}

void ScriptRunner::peek(const Words& w) {
  out_ << "peek " << w[0] << " " << readPeek(machine_, w[0], w[1]).answer << "\n";
}

void ScriptRunner::stats(const Words&) { out_ << formatStats(machine_.stats(), machine_.now()) << "\n"; }

void ScriptRunner::trace(const Words& w) {
  try {
    if (outputs_) {
      // Before the file is opened: the one recording may be this run's own file of that name.
      if (machine_.trace()) throw BadLine("a trace is recording already");
      const OutputFolder::File file = outputs_->open(w[0]);
      machine_.startTrace(file.name(), w.size() > 1 ? w[1] : "");
    } else {
      machine_.startTrace(w[0], w.size() > 1 ? w[1] : "");
    }
  } catch (const std::runtime_error& e) {
    // Two handlers are needed because std::invalid_argument is not a runtime_error; without the
    // second, it would escape run() and monitor() alike. The BadLine thrown above passes through
    // the first with its text unchanged.
    throw BadLine(e.what());
  } catch (const std::invalid_argument& e) {
    throw BadLine(e.what());
  }
}

void ScriptRunner::coverage(const Words& w) { record(w, true); }
void ScriptRunner::profile(const Words& w) { record(w, false); }

// `coverage` and `profile` share one record of the run, written in their two forms.
void ScriptRunner::record(const Words& w, bool coverage) {
  const bool write = w[0] == "write";
  // The table allows one or two arguments for all three forms; this narrows it to two for write
  // and one for start and stop.
  if (w.size() != (write ? 2u : 1u) || (!write && w[0] != "start" && w[0] != "stop"))
    throw BadLine("takes start, stop or write FILE");
  try {
    if (record_ == nullptr) {
      // Created on first use unless monitor() was given a record. Each monitor line has its own
      // runner, so the record lives in MonitorRecord, where `coverage start` on one line and
      // `coverage write` on a later one find the same object. Without a MonitorRecord it belongs
      // to this runner.
      std::unique_ptr<RecordedRun>& own = monitorRecord_ ? monitorRecord_->own : ownRecord_;
      if (!own) own = std::make_unique<RecordedRun>(machine_, machine_.elfPath());
      record_ = own.get();
    }
    if (w[0] == "start") {
      record_->start();
    } else if (w[0] == "stop") {
      record_->stop();
    } else {
      const auto write = [&](const std::string& path) {
        if (coverage)
          record_->writeCoverage(path);
        else
          record_->writeProfile(path);
      };
      if (outputs_) {
        const OutputFolder::File file = outputs_->open(w[1]);
        write(file.name());
      } else {
        write(w[1]);
      }
    }
  } catch (const std::runtime_error& e) {
    throw BadLine(w[0] + ": " + e.what());
  }
}

void ScriptRunner::traceStop(const Words&) {
  if (!machine_.trace()) throw BadLine("no trace is recording");
  machine_.stopTrace();
}

void ScriptRunner::snapshot(const Words& w) {
  try {
    // Keeps the script's clock and pending text with the board, since all must go back together. A
    // name used again replaces the older snapshot, but if machine_.snapshot() throws, the older
    // one stays.
    moments_.insert_or_assign(w[0], Moment{machine_.snapshot(), scriptTime_, received_, lineStart_});
  } catch (const StateError& e) {
    throw BadLine(e.what());
  }
}

void ScriptRunner::restore(const Words& w) {
  const auto moment = moments_.find(w[0]);
  if (moment == moments_.end()) throw BadLine("no snapshot named " + shown(w[0]));
  try {
    // The board goes first: if it throws, the script's clock and text are left as they were. The
    // snapshot stays in the map and can be restored again.
    machine_.restore(moment->second.board);
  } catch (const StateError& e) {
    throw BadLine(e.what());
  }
  // Without this the next command would count from the abandoned timeline. After a snapshot at 100
  // ms, a run to 500 ms and a restore, `run 50` ends at 150 ms and not at 550.
  scriptTime_ = moment->second.scriptTime;
  received_ = moment->second.received;
  lineStart_ = moment->second.lineStart;
}

void ScriptRunner::reset(const Words&) {
  machine_.reset();
  // The machine's time has gone back, so the script's clock must follow, or the next run would aim
  // at a time counted from before the reset. Text received earlier is kept.
  scriptTime_ = machine_.now();
}

void ScriptRunner::until(const Words& w) {
  if (!machine_.hasSymbol(w[0])) throw BadLine("unknown symbol " + shown(w[0]));
  const Picos limit = w.size() > 1 ? millis(w[1]) : kDefaultUntil;
  const bool reached = machine_.runUntilFunction(w[0], limit);
  // Runs to a point: the script's clock goes on from where the machine is.
  scriptTime_ = machine_.now();
  // A firmware that faulted or exited on the way takes neither branch: run() reports it with an
  // exit code of its own, not as a function that was not reached.
  if (reached) {
    out_ << "until " << w[0] << " reached at " << formatMillis(machine_.now()) << " ms\n";
  } else if (!machine_.faulted() && !machine_.exitCode()) {
    throw Failed(kExitUntilNotReached,
                 "until " + w[0] + " not reached within " + formatMillis(limit) + " ms");
  }
}

// Looks at the count of display words once per poll step, and each change restarts the quiet time.
// With `settle 40`, a last change seen at 13 ms ends the wait at 53 ms. `settle 0` succeeds at
// once.
void ScriptRunner::settle(const Words& w) {
  const Picos idle = w.empty() ? kDefaultSettle : millis(w[0]);
  const Picos limit = machine_.now() + kSettleLimit;
  std::uint64_t words = machine_.board().lcdDataWords();
  Picos quietSince = machine_.now();
  while (machine_.now() - quietSince < idle) {
    // Reaching the limit is printed and is not a failure, so the script goes on. The limit counts
    // from the start of the command, so an idle time above 60000 ms ends here.
    if (machine_.now() >= limit) {
      out_ << "settle not reached\n";
      scriptTime_ = machine_.now();
      return;
    }
    // Ends without a message when the machine stops running; run() checks for a fault or an exit
    // next.
    if (!machine_.runFor(kPollStep)) return;
    const std::uint64_t now = machine_.board().lcdDataWords();
    if (now != words) {
      words = now;
      quietSince = machine_.now();
    }
  }
  scriptTime_ = machine_.now();
  out_ << "settle reached at " << formatMillis(machine_.now()) << " ms\n";
}

void ScriptRunner::expect(const Words& w) {
  const Pattern pattern(w[0]);
  const Picos limit = w.size() > 1 ? millis(w[1]) : kDefaultExpect;
  // Pattern and deadline are both checked before time passes, so a bad line does not move the
  // machine.
  const Picos end = deadline(limit);
  collect();
  // `fresh` starts true so that text left over from earlier commands is searched even if nothing
  // new has come in.
  for (bool fresh = true;; fresh = collect()) {
    if (const auto match = fresh ? pattern.find(received_, lineStart_) : std::nullopt) {
      // Taken up to the match's end: the next expect or uart goes on after it.
      if (match->second > 0) lineStart_ = received_[match->second - 1] == '\n';
      // Erased after lineStart_ is taken from the match's last byte. Matching `OK` in `OK\r\n> `
      // leaves `\r\n> ` with lineStart_ false, so '^' does not match before the '\r'. An empty
      // match at the very start removes nothing.
      received_.erase(0, match->second);
      return;
    }
    // Tested after the search, so text that arrives in the last step still counts, and a limit of
    // 0 looks once.
    if (scriptTime_ >= end) {
      throw Failed(kExitExpectMissed, "expect " + literal(w[0]) + " not received within " +
                                          formatMillis(limit) +
                                          " ms; received since the last match: " + tail(received_));
    }
    // The last step is cut to the deadline: a limit of 2.5 ms looks at 0, 1, 2 and 2.5 ms.
    scriptTime_ = std::min(scriptTime_ + kPollStep, end);
    if (!machine_.runUntil(scriptTime_)) return;
  }
}

void ScriptRunner::expectNot(const Words& w) {
  const Pattern pattern(w[0]);
  const Picos end = deadline(w.size() > 1 ? millis(w[1]) : kDefaultExpect);
  collect();
  // Text already waiting when the command starts counts as well, so a match there fails before
  // time passes.
  for (bool fresh = true;; fresh = collect()) {
    if (const auto match = fresh ? pattern.find(received_, lineStart_) : std::nullopt) {
      throw Failed(
          kExitExpectNotSeen,
          "expect-not " + literal(w[0]) + " received by " + formatMillis(machine_.now()) + " ms: " +
              quote(received_.substr(match->first, std::min(match->second - match->first, kShownLimit))));
    }
    // Nothing is consumed: on success received_ is left whole, and a later expect or uart still
    // sees what came in meanwhile.
    if (scriptTime_ >= end) return;
    scriptTime_ = std::min(scriptTime_ + kPollStep, end);
    if (!machine_.runUntil(scriptTime_)) return;
  }
}

void ScriptRunner::assertPeek(const Words& w) {
  const Peeked actual = readPeek(machine_, w[0], w[1]);
  const Comparison op = comparison(w[2], actual.kind != Peeked::Kind::text);
  const std::string& wanted = w[3];
  bool ok = false;
  switch (actual.kind) {
    case Peeked::Kind::integer:
      // VALUE must fit the type, so `== 256` on a u8 is a bad line and not a failed check.
      ok = holds(op, actual.integer, integer(wanted, actual.low, actual.high, "VALUE"));
      break;
    case Peeked::Kind::real: {
      // Compared as the f32 the variable holds, so `== 0.1` means 0.1f.
      char* end = nullptr;
      const float value = std::strtof(wanted.c_str(), &end);
      // The whole word has to be a number: `1.5x` stops strtof at the x and is refused.
      if (wanted.empty() || end != wanted.c_str() + wanted.size())
        throw BadLine("VALUE " + shown(wanted) + " is not a number");
      ok = holds(op, actual.real, value);
      break;
    }
    case Peeked::Kind::text: {
      std::string why;
      const auto text = unquote(wanted, why);
      if (!text) throw BadLine(why);
      ok = holds(op, actual.text, *text);
      break;
    }
  }
  if (!ok) {
    throw Failed(kExitAssertFailed, "assert peek " + w[0] + " " + w[1] + " " + w[2] + " " + literal(wanted) +
                                        " failed: it is " + actual.answer);
  }
}

void ScriptRunner::assertPixel(const Words& w) {
  const int x = coordinate(w[0], true);
  const int y = coordinate(w[1], false);
  const Comparison op = comparison(w[2], false);
  const PixelValue wanted = pixelValue(w[3]);
  const std::uint16_t raw = machine_.board().screen()[y * kScreenWidth + x];
  // Display memory is compared in the format VALUE was written in, raw for 0xhhhh and expanded for
  // 0xRRGGBB; the failure message shows both.
  const std::uint32_t actual = wanted.rgb888 ? rgb888(raw) : raw;
  if (!holds(op, actual, wanted.value)) {
    throw Failed(kExitAssertFailed, "assert pixel " + std::to_string(x) + " " + std::to_string(y) + " " +
                                        w[2] + " " + w[3] + " failed: it is " + hexText(raw, 4) + " (" +
                                        hexText(rgb888(raw), 6) + ")");
  }
}

MonitorAnswer ScriptRunner::monitor(Machine& machine, OutputFolder& outputs, const std::string& line,
                                    MonitorRecord* record) {
  std::ostringstream out;
  // A new runner for each line, so received text and snapshots do not carry over between monitor
  // lines; what lasts is in the machine, the output folder and `record`. Answers and errors go to
  // the same stream.
  ScriptRunner runner(machine, out, out);
  runner.halted_ = true;
  runner.outputs_ = &outputs;
  if (record) {
    runner.record_ = record->given;
    runner.monitorRecord_ = record;
  }
  if (line == "help") return {usageLines(true)};
  try {
    // Checked here because a monitor line does not come through readLine().
    if (line.size() > kLongestLine)
      throw BadLine("line longer than " + std::to_string(kLongestLine) + " bytes");
    runner.execute(line);
  } catch (const std::runtime_error& e) {
    // Covers BadLine and Failed alike. Output written before the error stays in front of it, and
    // `false` marks the answer as a failure.
    out << e.what() << "\n";
    return {out.str(), false};
  }
  return {out.str(), true};
}

int ScriptRunner::run(std::istream& in, const std::string& name) {
  std::string line;
  bool tooLong = false;
  for (unsigned number = 1; readLine(in, line, tooLong); ++number) {
    const auto failure = [&](int code, const std::string& why) {
      // Flushes the answers first, so that they come before the error message when both streams
      // end in the same place.
      out_.flush();
      err_ << name << ":" << number << ": " << why << "\n";
      return code;
    };
    try {
      if (tooLong) throw BadLine("line longer than " + std::to_string(kLongestLine) + " bytes");
      // Refused up front, since C-string functions used by the handlers, such as strtof, would
      // stop reading at a NUL. The column counts from 1.
      if (const auto nul = line.find('\0'); nul != std::string::npos)
        throw BadLine("NUL byte at column " + std::to_string(nul + 1));
      execute(line);
    } catch (const BadLine& e) {
      return failure(kExitBadScript, e.what());
    } catch (const Failed& e) {
      return failure(e.code, e.what());
    } catch (const InternalError& e) {
      return failure(kExitInternal, std::string("fgsim: internal error: ") + e.what());
    }
    out_.flush();
    // Checked after each line because commands that run the machine return normally when it stops
    // early.
    if (machine_.faulted()) {
      err_ << name << ":" << number << ": firmware faulted\n" << machine_.faultReport();
      return kExitFault;
    }
    // An exit ends the script whatever its status: with status 0 the remaining lines are not run
    // either, and the firmware's status becomes the result.
    if (const auto status = machine_.exitCode())
      return failure(*status,
                     "the firmware exited with status " + std::to_string(*status) + " (semihosting)");
  }
  return kExitOk;
}

}  // namespace fgsim
