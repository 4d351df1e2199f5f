#include "frontend/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fgsim {

namespace {

[[noreturn]] void failed(const char* call) {
  throw std::runtime_error(std::string("pty: ") + call + ": " + std::strerror(errno));
}

}  // namespace

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) failed("posix_openpt");
  if (grantpt(master_) != 0) failed("grantpt");
  if (unlockpt(master_) != 0) failed("unlockpt");
  const char* name = ptsname(master_);
  if (name == nullptr) failed("ptsname");
  path_ = name;
  termios mode{};
  if (tcgetattr(master_, &mode) != 0) failed("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(master_, TCSANOW, &mode) != 0) failed("tcsetattr");
  if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) failed("fcntl");
}

Pty::~Pty() {
  if (master_ >= 0) close(master_);
}

std::string Pty::read(std::size_t most) {
  std::string bytes;
  char buffer[256];
  while (bytes.size() < most) {
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, most - bytes.size()));
    if (n <= 0) break;  // EAGAIN: nothing more; EIO: no terminal attached yet
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void Pty::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace fgsim
