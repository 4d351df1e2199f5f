/*
 * Turns live input into script lines by tracking in clock_ where the playing script would stand
 * and writing a `run` line for each gap. Typed bytes wait in pendingType_ until their last stop
 * bit has passed or another event forces them out. Every input and the destructor call runToNow()
 * first, so the machine must outlive the recorder.
 */
#include "frontend/session_recorder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "frontend/escape.h"
#include "frontend/script.h"

namespace fgsim {

SessionRecorder::SessionRecorder(const std::string& path, const Machine& machine, const std::string& origin)
    : machine_(machine), path_(path), out_(path, std::ios::trunc), clock_(machine.now()) {
  if (!out_) throw std::runtime_error(path + ": cannot write the recording");
  out_ << "# fgsim session, recorded from the window and the serial console\n"
       << "# play it back: fgsim " << origin << " --headless --script " << path << "\n";
}

SessionRecorder::~SessionRecorder() {
  runToNow();
  flushType();
  out_.flush();
  if (lateTouches_ != 0) {
    std::fprintf(stderr,
                 "fgsim: %s: %u touch events came while typed text was still on the serial line; the "
                 "script plays them after it\n",
                 path_.c_str(), lateTouches_);
  }
}

void SessionRecorder::flushType() {
  if (pendingType_.empty()) return;
  out_ << "type " << quote(pendingType_) << "\n";
  pendingType_.clear();
  // The `type` line itself takes the script to the last stop bit, so no `run` may count that time
  // again.
  clock_ = std::max(clock_, pendingEnd_);
}

void SessionRecorder::runToNow() {
  const Picos now = machine_.now();
  if (!pendingType_.empty() && now >= pendingEnd_) flushType();
  if (!pendingType_.empty()) return;
  // With typing that ended at 5 ms and now at 8 ms, the flush moves clock_ to 5 and this writes
  // `run 3`.
  if (now > clock_) out_ << "run " << formatMillis(now - clock_) << "\n";
  clock_ = std::max(clock_, now);
}

void SessionRecorder::touch(const std::string& line) {
  runToNow();
  if (!pendingType_.empty()) {
    ++lateTouches_;
    flushType();
  }
  out_ << line << "\n";
}

void SessionRecorder::typed(const std::string& bytes, Picos lastStopBit) {
  runToNow();
  for (const char c : bytes) {
    if (pendingType_.size() == kLongestTypeLine) flushType();
    pendingType_ += c;
  }
  pendingEnd_ = lastStopBit;
}

void SessionRecorder::reset() {
  runToNow();
  flushType();
  out_ << "reset\n";
  clock_ = 0;
}

}  // namespace fgsim
