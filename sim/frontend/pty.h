// The serial console on a pseudo-terminal, raw, so picocom/minicom/screen
// attach to its path exactly as to a board's USB serial port.
#pragma once

#include <string>

namespace fgsim {

class Pty {
 public:
  // Throws std::runtime_error naming the failing call.
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  // Bytes the attached terminal sent since the last call (never blocks).
  std::string read();
  // Drops output while no terminal is attached.
  void write(const std::string& bytes);

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace fgsim
