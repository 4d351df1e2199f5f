/*
 * Holds published edges in held_, sorts them by time and passes the settled ones to a VcdWriter,
 * which refuses timestamps that go backwards. Channels are declared first; then start() checks the
 * selection, empties a regular file and writes the header. After that flushSettled() decides when
 * write() runs, while restartTime() and finish() force out what is held. Once recording_ is
 * cleared, at the size limit or by finish(), later edges are ignored.
 */
#include "base/signal_trace.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fgsim {
namespace {

// Opens `path` for writing without truncating it (start() does, once the
// selection holds); `created`: the file did not exist before.
int open(const std::string& path, bool& created) {
  // With O_EXCL the first open succeeds only for a new file, which is how `created` is learnt; an
  // existing file is opened again without O_TRUNC.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": cannot write the trace: " + std::strerror(errno));
  return fd;
}

std::vector<std::string> split(const std::string& selection) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Empty parts are skipped: "a,,b" gives a and b. With no comma left, min() yields size(), so
  // `from` becomes size() + 1 and the loop ends.
  while (from <= selection.size() && !selection.empty()) {
    const std::size_t comma = std::min(selection.find(',', from), selection.size());
    if (comma > from) parts.push_back(selection.substr(from, comma - from));
    from = comma + 1;
  }
  return parts;
}

}  // namespace

// created_ is declared before fd_, so its default is in place before open() overwrites it.
SignalTrace::SignalTrace(const std::string& path, const std::string& selection, std::uint64_t limitBytes)
    : path_(path),
      fd_(open(path, created_)),
      writer_(fd_, limitBytes),
      patterns_(split(selection)),
      matched_(patterns_.size()) {}

SignalTrace::~SignalTrace() {
  // finish() can throw when a write fails, and an exception leaving a destructor would terminate
  // the program.
  try {
    finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fgsim: trace %s: %s\n", path_.c_str(), e.what());
  }
  ::close(fd_);
}

// A pattern names a scope ("ssi2"), a channel ("uart0.U0Tx") or a glob over
// them ("uart0.*", "*.SSI2*").
bool SignalTrace::selected(const std::string& scope, const std::string& name) {
  if (patterns_.empty()) return true;
  const std::string full = scope + "." + name;
  bool any = false;
  // No early exit: every pattern that fits must be marked in matched_, since start() rejects the
  // unmarked ones.
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i] == scope || fnmatch(patterns_[i].c_str(), full.c_str(), 0) == 0) {
      matched_[i] = true;
      any = true;
    }
  }
  return any;
}

SignalTrace::Channel SignalTrace::declare(const std::string& scope, const std::string& name, Kind kind) {
  for (const Declared& d : declared_) {
    if (d.scope == scope && d.name == name) return d.channel;
  }
  // After start() the header is out, so a new name gets kOff, while one declared earlier keeps its
  // channel.
  const Channel channel =
      !started_ && selected(scope, name) ? static_cast<Channel>(writer_.add(scope, name, kind)) : kOff;
  declared_.push_back(Declared{scope, name, channel});
  return channel;
}

void SignalTrace::start() {
  if (started_) return;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!matched_[i]) throw std::invalid_argument("trace: '" + patterns_[i] + "' names no signal");
  }
  // A regular file starts empty; a device or pipe (/dev/null) is written as it is.
  struct stat file {};
  if (::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) && ::ftruncate(fd_, 0) != 0)
    throw std::runtime_error(path_ + ": cannot write the trace: " + std::strerror(errno));
  started_ = true;
  writer_.begin("fgsim logic analyzer");
}

void SignalTrace::flushSettled() {
  sinceCheck_ = 0;
  if (!started_ || !settled_) return;
  const Picos settled = settled_() + offset_;
  if (held_.size() < kHeldMost && settled < writtenTo_ + kFileLag) return;
  write(settled);
}

// Writes what lies before `before`, rounded down to the file's timescale so
// that no later change falls into a timestamp already written.
void SignalTrace::write(Picos before) {
  // With 1 ns ticks, 12,345 ps becomes 12,000, so an edge at 12,300 ps stays held. Written now, it
  // would close timestamp 12, and a later edge at 12,400 ps would be refused.
  if (before != kNever) before -= before % VcdWriter::kTick;
  // Stable, because among edges of equal time the one published last must stay last: the writer
  // keeps a variable's final value.
  std::stable_sort(held_.begin(), held_.end(),
                   [](const Change& a, const Change& b) { return a.time < b.time; });
  const auto end =
      std::find_if(held_.begin(), held_.end(), [before](const Change& c) { return c.time >= before; });
  for (auto c = held_.begin(); c != end; ++c) {
    const auto id = static_cast<unsigned>(c->channel);
    if (c->level == 'r')
      writer_.real(c->time, id, c->value);
    else if (c->level == 'e')
      writer_.event(c->time, id);
    else
      writer_.logic(c->time, id, c->level);
    latest_ = std::max(latest_, c->time);
  }
  held_.erase(held_.begin(), end);
  writer_.flush();
  writtenTo_ = std::max(writtenTo_, before == kNever ? latest_ + 1 : before);
  if (writer_.full() && recording_) {
    recording_ = false;
    held_.clear();
    std::fprintf(
        stderr,
        "fgsim: trace %s stopped at its size limit (%llu bytes, up to %.3f ms of emulated time); the "
        "file is complete up to there (--trace-limit MB raises the limit; a selection of signals, "
        "e.g. uart0, makes a trace smaller)\n",
        path_.c_str(), static_cast<unsigned long long>(writer_.bytes()), static_cast<double>(latest_) / 1e9);
  }
}

void SignalTrace::restartTime() {
  if (!started_) return;
  for (const Change& c : held_) latest_ = std::max(latest_, c.time);
  write(kNever);
  offset_ = latest_ + 1;
}

void SignalTrace::finish() {
  // Without start() nothing is written; after a successful finish() the destructor's call does
  // nothing.
  if (!started_ || !recording_) return;
  write(kNever);
  recording_ = false;
}

}  // namespace fgsim
