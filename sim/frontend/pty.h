// The serial console on a pseudo-terminal, raw, so picocom/minicom/screen
// attach to its path exactly as to a board's USB serial port.
#pragma once

#include <cstddef>
#include <string>

namespace fgsim {

class Pty {
 public:
  // A non-empty `link` is made a symlink to the pty (an old symlink there is
  // replaced, anything else refused) and removed again with the Pty, so a
  // terminal's configuration names the same path from run to run. Throws
  // std::runtime_error naming the failing call.
  explicit Pty(const std::string& link = "");
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  // Up to `most` of the bytes the attached terminal sent (never blocks). The
  // rest stay in the kernel's buffer; once that is full the writer blocks, as
  // at a serial port that takes bytes only as fast as its line carries them.
  std::string read(std::size_t most);
  // Drops output while no terminal is attached.
  void write(const std::string& bytes);
  // The master side, to wait for input with poll(2) (POLLHUP while no terminal is attached).
  int descriptor() const { return master_; }

 private:
  int master_ = -1;
  std::string path_;
  std::string link_;
};

}  // namespace fgsim
