/*
 * Opens output files below one folder by walking the path a component at a time, each relative to
 * the descriptor of the folder before it. The constructor fixes the root once as a resolved path.
 * open() keeps the device and inode numbers of the files it opened in written_, and a name that
 * already exists is accepted only when its numbers are in that set.
 */
#include "frontend/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fgsim {

namespace {

// A descriptor closed when it goes.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

std::runtime_error refused(const std::string& path, const std::string& why) {
  return std::runtime_error("cannot write '" + path + "' from the debugger: " + why);
}

}  // namespace

OutputFolder::OutputFolder(const std::string& root) {
  char resolved[PATH_MAX];
  struct stat st {};
  if (::realpath(root.c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("output folder '" + root + "' is not a folder");
  root_ = resolved;
  // With "/" as the root, the prefix root_ + "/" must come out as "/" and not "//", so it is held
  // as an empty string.
  if (root_ == "/") root_.clear();
}

OutputFolder::File::File(int fd) : fd_(fd), name_("/proc/self/fd/" + std::to_string(fd)) {}

OutputFolder::File::~File() { ::close(fd_); }

OutputFolder::File OutputFolder::open(const std::string& path) {
  std::string relative = path;
  if (!path.empty() && path[0] == '/') {
    // The slash belongs to the comparison: with root_ "/srv/out", "/srv/out/a.png" leaves "a.png",
    // while "/srv/outer/a.png" is refused. An absolute path that spells the root through a
    // symbolic link is refused too, as root_ is the resolved form.
    if (path.compare(0, root_.size() + 1, root_ + "/") != 0)
      throw refused(path, "outside the output folder " + (root_.empty() ? "/" : root_));
    relative = path.substr(root_.size() + 1);
  }
  std::vector<std::string> parts;
  std::istringstream split(relative);
  for (std::string part; std::getline(split, part, '/');) {
    // "a//./b" becomes the parts a and b.
    if (part.empty() || part == ".") continue;
    if (part == "..") throw refused(path, "'..' leaves the output folder");
    parts.push_back(part);
  }
  if (parts.empty()) throw refused(path, "no file name");
  const Descriptor root(::open(root_.empty() ? "/" : root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) throw refused(path, std::strerror(errno));
  int folder = root.fd;
  // Keeps each intermediate folder open until the function returns; `folder` only borrows the
  // number.
  std::vector<std::unique_ptr<Descriptor>> folders;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      throw refused(path, "'" + parts[i] + "' is " +
                              (errno == ELOOP || errno == ENOTDIR ? "a symbolic link or not a folder"
                                                                  : std::string(std::strerror(errno))));
    }
    folders.push_back(std::make_unique<Descriptor>(next));
    folder = next;
  }
  const char* name = parts.back().c_str();
  // O_EXCL makes this fail on any existing name, a link included, so success means that this call
  // created the file.
  int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        written_.count({st.st_dev, st.st_ino}) == 0)
      throw refused(path, "it exists and fgsim did not write it in this run");
    fd = ::openat(folder, name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
      ::close(fd);
      throw refused(path, "it changed while it was opened");
    }
  }
  if (fd < 0) throw refused(path, std::strerror(errno));
  struct stat st {};
  ::fstat(fd, &st);
  written_.insert({st.st_dev, st.st_ino});
  return File(fd);
}

}  // namespace fgsim
