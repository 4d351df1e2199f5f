/*
 * Turns value changes into Value Change Dump text and writes it to a file descriptor it does not
 * close. Variables are added first, then begin() lays out the header, after which add() throws.
 * Changes must come in time order; they gather in changes_ while a timestamp is open,
 * closeTimestamp() condenses them into ready_, and flush() writes that out. When the header or a
 * block would pass the limit, full_ is set and later changes are dropped.
 */
#include "base/vcd_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/internal_error.h"

namespace fgsim {
namespace {

// Identifier codes: printable ASCII '!'..'~', least significant digit first.
std::string codeOf(unsigned n) {
  constexpr unsigned kDigits = '~' - '!' + 1;
  std::string code;
  // Tested at the end so that 0 still gives one digit, "!". There are 94 digits: 93 gives "~", and
  // 94 gives "!" followed by a double quote.
  do {
    code += static_cast<char>('!' + n % kDigits);
    n /= kDigits;
  } while (n != 0);
  return code;
}

const char* typeOf(VcdWriter::Kind kind) {
  switch (kind) {
    case VcdWriter::Kind::kLogic:
      return "wire 1";
    case VcdWriter::Kind::kReal:
      return "real 64";
    case VcdWriter::Kind::kEvent:
      return "event 1";
  }
  return "";
}

}  // namespace

VcdWriter::VcdWriter(int fd, std::uint64_t limitBytes) : fd_(fd), limit_(limitBytes) {}

VcdWriter::~VcdWriter() = default;

unsigned VcdWriter::add(const std::string& scope, const std::string& name, Kind kind) {
  if (begun_) throw InternalError("VCD variable " + scope + "." + name + " added after the header");
  const auto id = static_cast<unsigned>(vars_.size());
  // The id is the index in vars_, and its code derives from it, so entries must keep their places.
  // The last field is the value dumped if the first timestamp brings no change.
  vars_.push_back(Var{scope, name, kind, codeOf(id), kind == Kind::kReal ? "r0" : "x"});
  return id;
}

void VcdWriter::begin(const std::string& version) {
  begun_ = true;
  std::string header = "$version " + version + " $end\n$timescale 1 ns $end\n";
  // Variables of one scope stay together, scopes in the order first named.
  std::vector<bool> done(vars_.size());
  for (std::size_t i = 0; i < vars_.size(); ++i) {
    if (done[i]) continue;
    header += "$scope module " + vars_[i].scope + " $end\n";
    // For scopes a, b, a, the pass at i = 0 takes both a entries and marks them done, so the third
    // is not listed again.
    for (std::size_t j = i; j < vars_.size(); ++j) {
      if (done[j] || vars_[j].scope != vars_[i].scope) continue;
      done[j] = true;
      header += std::string("$var ") + typeOf(vars_[j].kind) + " " + vars_[j].code + " " + vars_[j].name +
                " $end\n";
    }
    header += "$upscope $end\n";
  }
  header += "$enddefinitions $end\n";
  if (header.size() > limit_) {
    full_ = true;
    return;
  }
  ready_ = header;
  writeOut();
}

void VcdWriter::at(Picos picos) {
  const Picos time = picos / kTick;
  // 1,200 and 1,900 ps both fall into 1 ns and share a timestamp. Once flush() has closed it,
  // another change in that nanosecond throws, which is why callers flush only up to a tick
  // boundary.
  if (open_ && time == time_) return;
  if (open_ || !first_) {
    if (time <= time_)
      throw InternalError("VCD change at " + std::to_string(picos) + " ps, not after " +
                          std::to_string(time_) + " ns already dumped");
    closeTimestamp();
  }
  open_ = true;
  time_ = time;
}

void VcdWriter::change(unsigned id, std::string value) {
  if (full_) return;
  if (id >= vars_.size()) throw InternalError("VCD variable " + std::to_string(id) + " not added");
  changes_.emplace_back(id, std::move(value));
}

void VcdWriter::logic(Picos time, unsigned id, char level) {
  at(time);
  change(id, std::string(1, level));
}

void VcdWriter::real(Picos time, unsigned id, double value) {
  at(time);
  char text[40];
  std::snprintf(text, sizeof text, "r%.9g", value);
  change(id, text);
}

void VcdWriter::event(Picos time, unsigned id) {
  at(time);
  change(id, "1");
}

void VcdWriter::closeTimestamp() {
  if (!open_ || full_) return;
  open_ = false;
  // The last change of a variable in a timestamp is the one that holds.
  std::vector<int> last(vars_.size(), -1);
  // Holds the index of each variable's final change. If a wire at 0 goes to 1 and back to 0 within
  // one nanosecond, only the last 0 counts, and as it equals the stored value nothing is written.
  for (std::size_t i = 0; i < changes_.size(); ++i) last[changes_[i].first] = static_cast<int>(i);
  std::string text;
  auto line = [&](const Var& var, const std::string& value) {
    text += value;
    // A real needs a space before its code, as in "r1.5 !"; a logic value has none, as in "1!".
    if (value[0] == 'r') text += ' ';
    text += var.code;
    text += '\n';
  };
  // The first timestamp dumps every variable that has a value, changed or not, so the new values
  // are stored before the text is built. Events have no value to dump and follow after $end.
  if (first_) {
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      Var& var = vars_[changes_[i].first];
      if (var.kind != Kind::kEvent && last[changes_[i].first] == static_cast<int>(i))
        var.value = changes_[i].second;
    }
    text = "#" + std::to_string(time_) + "\n$dumpvars\n";
    for (const Var& var : vars_) {
      if (var.kind != Kind::kEvent) line(var, var.value);
    }
    text += "$end\n";
    for (const auto& [id, value] : changes_) {
      if (vars_[id].kind == Kind::kEvent) line(vars_[id], value);
    }
  } else {
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      Var& var = vars_[changes_[i].first];
      const bool event = var.kind == Kind::kEvent;
      if (!event && (last[changes_[i].first] != static_cast<int>(i) || var.value == changes_[i].second))
        continue;
      // The time line is added only with the first change that counts, so a timestamp without one
      // leaves no text.
      if (text.empty()) text = "#" + std::to_string(time_) + "\n";
      if (!event) var.value = changes_[i].second;
      line(var, changes_[i].second);
    }
  }
  changes_.clear();
  first_ = false;
  // A block is kept or dropped whole, so the limit does not cut a timestamp in half.
  if (bytes() + text.size() > limit_) {
    full_ = true;
    return;
  }
  ready_ += text;
}

void VcdWriter::flush() {
  closeTimestamp();
  writeOut();
}

void VcdWriter::writeOut() {
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from `done`; a signal's
  // interruption is retried, and other errors throw.
  while (done < ready_.size()) {
    const ssize_t n = ::write(fd_, ready_.data() + done, ready_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write the trace: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  written_ += ready_.size();
  ready_.clear();
}

}  // namespace fgsim
