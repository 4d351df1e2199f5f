/*
 * Creates a pseudo-terminal and moves bytes through its master side without blocking. The
 * constructor sets up the terminal first and publishes the symlink last, so whoever follows the
 * link finds a pty already in raw mode. read() and write() both stop at the first call that moves
 * no bytes.
 */
#include "frontend/pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fgsim {

namespace {

// Builds its message from errno, so nothing that may change errno can come between the failing
// call and this one.
[[noreturn]] void failed(const char* call) {
  throw std::runtime_error(std::string("pty: ") + call + ": " + std::strerror(errno));
}

}  // namespace

Pty::Pty(const std::string& link) {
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
  if (link.empty()) return;
  struct stat existing {};
  if (lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand.
    close(master_);
    throw std::runtime_error("pty: " + link + " exists and is not a symlink");
  }
  // Beside it, then renamed over it: the path never names nothing or a stale pty.
  const std::string fresh = link + ".new";
  // symlink() does not replace an existing name, so a leftover from an earlier run has to go
  // first.
  unlink(fresh.c_str());
  if (symlink(path_.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
    // unlink() and close() may overwrite the errno that failed() reports.
    const int error = errno;
    unlink(fresh.c_str());
    close(master_);
    errno = error;
    failed(("symlink " + link).c_str());
  }
  // Set only after the rename, so the destructor removes no link that was never put in place.
  link_ = link;
}

Pty::~Pty() {
  if (!link_.empty()) unlink(link_.c_str());
  if (master_ >= 0) close(master_);
}

std::string Pty::read(std::size_t most) {
  std::string bytes;
  char buffer[256];
  while (bytes.size() < most) {
    // For `most` = 300 the first call asks for 256 bytes and, if it gets them, the next for 44.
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
    // A full kernel buffer ends the loop as well, and the remaining bytes are dropped.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace fgsim
