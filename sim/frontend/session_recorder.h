// --record: the inputs of an interactive run (the window's touches and keys,
// the pty's bytes) written as a script that, played back headless, reaches
// the same screens: `down`/`move`/`up` and `type` lines at the emulated times
// they were given, `run` lines for the time between, `reset` for the reset
// key, a last `run` to the time the session ended.
//
// The script's clock is kept as the runner keeps it: a `type` runs to its
// last stop bit. Bytes that came while earlier ones were still on the line
// join the earlier `type` (they went out back to back), up to
// kLongestTypeLine; a touch that came then is played after them, and the
// recorder says so at the end.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include "base/time.h"
#include "core/machine.h"

namespace fgsim {

class SessionRecorder {
 public:
  static constexpr std::size_t kLongestTypeLine = 1000;  // bytes; quoted, within a script line

  // Throws std::runtime_error naming `path` when it cannot be written.
  // `origin`: how the playback starts (the image, a --snapshot-in), for the header.
  SessionRecorder(const std::string& path, const Machine& machine, const std::string& origin);
  // The last `run`, to the machine's time now.
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  void down(int x, int y) { touch("down " + std::to_string(x) + " " + std::to_string(y)); }
  void move(int x, int y) { touch("move " + std::to_string(x) + " " + std::to_string(y)); }
  void up() { touch("up"); }
  // `bytes` went to the receive line now; `lastStopBit` is what sendSerial returned.
  void typed(const std::string& bytes, Picos lastStopBit);
  // The board is about to be reset: the script's time starts at 0 again.
  void reset();

 private:
  void touch(const std::string& line);
  void runToNow();
  void flushType();

  const Machine& machine_;
  std::string path_;
  std::ofstream out_;
  Picos clock_;  // the playing script's time
  std::string pendingType_;
  Picos pendingEnd_ = 0;
  unsigned lateTouches_ = 0;
};

}  // namespace fgsim
