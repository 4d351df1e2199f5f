// Where the files a debugger's monitor commands name (`monitor screenshot
// FILE`, `monitor trace FILE`) may be written. The gdb port is
// unauthenticated, so a command from it writes only below one folder (the
// working folder, or --output-dir), never through a symbolic link (each
// component is opened without following one), and never over a file this run
// did not create itself; a file it created may be written again. Scripts are
// the user's own and write where they say.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

namespace fgsim {

class OutputFolder {
 public:
  // `root` must be a folder; std::runtime_error naming it otherwise.
  explicit OutputFolder(const std::string& root);

  // An open file: `name` (/proc/self/fd/N) reaches exactly that file for a
  // writer that takes a path, as long as this object lives.
  class File {
   public:
    explicit File(int fd);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    const std::string& name() const { return name_; }

   private:
    int fd_;
    std::string name_;
  };

  // `path` (relative to the folder, or absolute below it) opened for writing,
  // created or emptied. std::runtime_error with why not.
  File open(const std::string& path);

 private:
  std::string root_;  // without symbolic links, no trailing '/'
  std::set<std::pair<dev_t, ino_t>> written_;
};

}  // namespace fgsim
