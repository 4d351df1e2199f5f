#include "frontend/script.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/internal_error.h"
#include "frontend/escape.h"
#include "frontend/panel_image.h"

namespace fgsim {

namespace {

constexpr Picos kPicosPerMilli = 1'000'000'000;
constexpr std::uint64_t kDefaultTouchMillis = 100;
constexpr Picos kDefaultUntil = 10'000 * kPicosPerMilli;
constexpr Picos kDefaultSettle = 40 * kPicosPerMilli;
constexpr Picos kSettleLimit =
    60'000 * kPicosPerMilli;                   // a display never idle for that long is an answer too
constexpr Picos kSettleStep = kPicosPerMilli;  // how often the display bus is looked at
// Messages quote at most this much of a word, so one bad long line stays one readable line.
constexpr std::size_t kQuotedLimit = 40;
// A longer line is refused without being kept in memory.
constexpr std::size_t kLongestLine = 4096;

struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `text` for a message: escaped as in scripts, cut after kQuotedLimit bytes.
std::string shown(const std::string& text) {
  const std::string quoted = quote(text.substr(0, kQuotedLimit));
  return "'" + quoted.substr(1, quoted.size() - 2) + (text.size() > kQuotedLimit ? "...'" : "'");
}

// One line of `in` without its newline; false at the end of the input. Bytes past
// kLongestLine are skipped, not stored, and make the line too long.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf& buffer = *in.rdbuf();
  for (int c = buffer.sbumpc();; c = buffer.sbumpc()) {
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') return true;
    if (line.size() < kLongestLine) {
      line += static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
}

// Splits on blanks; a double-quoted word keeps its blanks and escapes (quotes included).
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::size_t end = i;
    if (line[i] == '"') {
      for (end = i + 1; end < line.size() && line[end] != '"'; ++end) {
        if (line[end] == '\\') ++end;
      }
      if (end >= line.size()) throw BadLine("unterminated text");
      ++end;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    }
    result.push_back(line.substr(i, end - i));
    i = end;
  }
  return result;
}

long integer(const std::string& text, long low, long high, const char* what) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty())
    throw BadLine(std::string(what) + " " + shown(text) + " is not a whole number");
  if (value < low || value > high) {
    throw BadLine(std::string(what) + " " + text + " outside " + std::to_string(low) + ".." +
                  std::to_string(high));
  }
  return value;
}

int coordinate(const std::string& text, bool x) {
  return static_cast<int>(integer(text, 0, (x ? kScreenWidth : kScreenHeight) - 1, x ? "X" : "Y"));
}

Picos millis(const std::string& text) {
  try {
    return parseMillis(text);
  } catch (const std::invalid_argument&) {
    throw BadLine(shown(text) + " is not a time in milliseconds (0 to " + kLongestTimeText +
                  ", at most 9 decimals)");
  }
}

void arity(const std::vector<std::string>& w, std::size_t low, std::size_t high, const char* usage) {
  if (w.size() - 1 < low || w.size() - 1 > high) throw BadLine(std::string("usage: ") + usage);
}

}  // namespace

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

std::string formatMillis(Picos time) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(time / kPicosPerMilli),
                static_cast<unsigned long long>(time % kPicosPerMilli));
  std::string result = text;
  while (result.back() == '0') result.pop_back();
  if (result.back() == '.') result.pop_back();
  return result;
}

std::string formatStats(const Stats& s, Picos now) {
  std::ostringstream line;
  line << "stats cycles=" << s.cycles << " instructions=" << s.instructions << " stack_peak=" << s.stackPeak
       << " spi_words=" << s.spiWords << " ssi_busy_cycles=" << s.ssiBusyCycles
       << " uart_tx_bytes=" << s.uartTxBytes << " faults=" << s.faults << " unmodelled=" << s.unmodelled
       << " slices=" << s.slices << " time_ns=" << now / 1000;
  for (const auto& [handler, count] : s.irqEntries) line << " irq_" << handler << "=" << count;
  return line.str();
}

void ScriptRunner::advance(Picos duration) {
  if (duration > kNever - scriptTime_) throw BadLine("the script's time would pass the end of fgsim's clock");
  scriptTime_ += duration;
  machine_.runUntil(scriptTime_);
}

void ScriptRunner::execute(const std::string& line) {
  const auto w = words(line);
  if (w.empty()) return;
  const std::string& command = w[0];
  Board& board = machine_.board();
  if (halted_ && (command == "run" || command == "until" || command == "settle" || command == "reset"))
    throw BadLine("'" + command + "' is a script command; under the debugger use continue or monitor reset");
  if (command == "run") {
    arity(w, 1, 1, "run MS");
    advance(millis(w[1]));
  } else if (command == "reset") {
    arity(w, 0, 0, "reset");
    machine_.reset();
    scriptTime_ = machine_.now();
  } else if (command == "until") {
    arity(w, 1, 2, "until SYMBOL [MS]");
    if (!machine_.hasSymbol(w[1])) throw BadLine("unknown symbol '" + w[1] + "'");
    const Picos limit = w.size() > 2 ? millis(w[2]) : kDefaultUntil;
    const bool reached = machine_.runUntilFunction(w[1], limit);
    // Runs to a point: the script's clock goes on from where the machine is.
    scriptTime_ = machine_.now();
    if (reached)
      out_ << "until " << w[1] << " reached at " << formatMillis(machine_.now()) << " ms\n";
    else
      out_ << "until " << w[1] << " not reached\n";
  } else if (command == "settle") {
    arity(w, 0, 1, "settle [MS]");
    settle(w.size() > 1 ? millis(w[1]) : kDefaultSettle);
    scriptTime_ = machine_.now();
  } else if (command == "touch") {
    arity(w, 2, 3, "touch X Y [MS]");
    const int x = coordinate(w[1], true);
    const int y = coordinate(w[2], false);
    const Picos hold = w.size() > 3 ? millis(w[3]) : kDefaultTouchMillis * kPicosPerMilli;
    board.fingerDown(x, y);
    if (halted_) {
      machine_.scheduler().at(machine_.now() + hold, [&board] { board.fingerUp(); });
      return;
    }
    advance(hold);
    board.fingerUp();
  } else if (command == "down" || command == "move") {
    arity(w, 2, 2, "down|move X Y");
    const int x = coordinate(w[1], true);
    const int y = coordinate(w[2], false);
    if (command == "down") {
      board.fingerDown(x, y);
    } else {
      board.fingerMove(x, y);
    }
  } else if (command == "up") {
    arity(w, 0, 0, "up");
    board.fingerUp();
  } else if (command == "type") {
    arity(w, 1, 1, "type \"TEXT\"");
    std::string why;
    const auto bytes = unquote(w[1], why);
    if (!bytes) throw BadLine(why);
    const Picos lastStopBit = board.sendSerial(*bytes);
    if (!halted_ && lastStopBit > scriptTime_) advance(lastStopBit - scriptTime_);
  } else if (command == "uart") {
    arity(w, 0, 0, "uart");
    out_ << "uart " << quote(board.takeSerialOutput()) << "\n";
  } else if (command == "screenshot") {
    arity(w, 1, 2, "screenshot FILE.png [SCALE]");
    const int scale = w.size() > 2 ? static_cast<int>(integer(w[2], 1, 8, "SCALE")) : 1;
    try {
      writePanelPng(w[1], board.screen(), board.backlightOn(), scale);
    } catch (const std::runtime_error& e) {
      throw BadLine(e.what());
    }
  } else if (command == "pixel") {
    arity(w, 2, 2, "pixel X Y");
    const int x = coordinate(w[1], true);
    const int y = coordinate(w[2], false);
    char text[64];
    std::snprintf(text, sizeof text, "pixel %d %d 0x%04x", x, y, board.screen()[y * kScreenWidth + x]);
    out_ << text << "\n";
  } else if (command == "peek") {
    arity(w, 2, 2, "peek SYMBOL u8|i8|u16|i16|u32|i32|f32|char");
    if (!machine_.hasSymbol(w[1])) throw BadLine("unknown symbol " + shown(w[1]));
    const std::uint32_t at = machine_.symbolAddress(w[1]);
    const std::string& type = w[2];
    std::string value;
    try {
      if (type == "u8")
        value = std::to_string(machine_.read8(at));
      else if (type == "i8")
        value = std::to_string(static_cast<std::int8_t>(machine_.read8(at)));
      else if (type == "u16")
        value = std::to_string(machine_.read16(at));
      else if (type == "i16")
        value = std::to_string(static_cast<std::int16_t>(machine_.read16(at)));
      else if (type == "u32")
        value = std::to_string(machine_.read32(at));
      else if (type == "i32")
        value = std::to_string(static_cast<std::int32_t>(machine_.read32(at)));
      else if (type == "f32") {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(machine_.readFloat(at)));
        value = text;
      } else if (type == "char") {
        // A character array up to its terminating NUL (a single char is an array of one).
        std::string bytes;
        const std::uint32_t size = std::max<std::uint32_t>(machine_.symbolSize(w[1]), 1);
        for (std::uint32_t i = 0; i < size; ++i) {
          const char c = static_cast<char>(machine_.read8(at + i));
          if (c == '\0') break;
          bytes += c;
        }
        value = quote(bytes);
      } else {
        throw BadLine("unknown type " + shown(type) + " (u8 i8 u16 i16 u32 i32 f32 char)");
      }
    } catch (const BadLine&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw BadLine("peek " + shown(w[1]) + ": " + e.what());
    }
    out_ << "peek " << w[1] << " " << value << "\n";
  } else if (command == "stats") {
    arity(w, 0, 0, "stats");
    out_ << formatStats(machine_.stats(), machine_.now()) << "\n";
  } else if (command == "coverage" || command == "profile") {
    record(w);
  } else {
    throw BadLine("unknown command " + shown(command));
  }
}

void ScriptRunner::record(const std::vector<std::string>& w) {
  const bool write = w.size() > 1 && w[1] == "write";
  if (w.size() != (write ? 3u : 2u) || (!write && w[1] != "start" && w[1] != "stop"))
    throw BadLine(w[0] + " takes start, stop or write FILE");
  if (record_ == nullptr) {
    ownRecord_ = std::make_unique<RecordedRun>(machine_, machine_.elfPath());
    record_ = ownRecord_.get();
  }
  try {
    if (w[1] == "start")
      record_->start();
    else if (w[1] == "stop")
      record_->stop();
    else if (w[0] == "coverage")
      record_->writeCoverage(w[2]);
    else
      record_->writeProfile(w[2]);
  } catch (const std::runtime_error& e) {
    throw BadLine(w[0] + " " + w[1] + ": " + e.what());
  }
}

void ScriptRunner::settle(Picos idle) {
  const Picos limit = machine_.now() + kSettleLimit;
  std::uint64_t words = machine_.board().lcdDataWords();
  Picos quietSince = machine_.now();
  while (machine_.now() - quietSince < idle) {
    if (machine_.now() >= limit) {
      out_ << "settle not reached\n";
      return;
    }
    if (!machine_.runFor(kSettleStep)) return;
    const std::uint64_t now = machine_.board().lcdDataWords();
    if (now != words) {
      words = now;
      quietSince = machine_.now();
    }
  }
  out_ << "settle reached at " << formatMillis(machine_.now()) << " ms\n";
}

std::string ScriptRunner::monitor(Machine& machine, const std::string& line) {
  std::ostringstream out;
  ScriptRunner runner(machine, out, out);
  runner.halted_ = true;
  try {
    runner.execute(line);
  } catch (const BadLine& e) {
    out << e.what() << "\n";
  }
  return out.str();
}

int ScriptRunner::run(std::istream& in, const std::string& name) {
  std::string line;
  bool tooLong = false;
  for (unsigned number = 1; readLine(in, line, tooLong); ++number) {
    try {
      if (tooLong) throw BadLine("line longer than " + std::to_string(kLongestLine) + " bytes");
      if (const auto nul = line.find('\0'); nul != std::string::npos)
        throw BadLine("NUL byte at column " + std::to_string(nul + 1));
      execute(line);
    } catch (const BadLine& e) {
      out_.flush();
      err_ << name << ":" << number << ": " << e.what() << "\n";
      return kExitBadScript;
    } catch (const InternalError& e) {
      out_.flush();
      err_ << name << ":" << number << ": fgsim: internal error: " << e.what() << "\n";
      return kExitInternal;
    }
    out_.flush();
    if (machine_.faulted()) {
      err_ << name << ":" << number << ": firmware faulted\n" << machine_.faultReport();
      return kExitFault;
    }
  }
  return kExitOk;
}

}  // namespace fgsim
