// The image's DWARF, read with elfutils' libdw: the line table (address ->
// source file and line) and the functions (ranges, names as the firmware's
// symbols demangle, declaration file and line), and which sources are the
// firmware's own (under the repository's firmware/ and lib/ folders) rather
// than the libraries the image links (newlib, libgcc, libstdc++'s headers).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fgsim {

struct SourceLine {
  std::uint32_t file = 0;  // index into DebugInfo::files(); 0 with line 0: unknown
  std::uint32_t line = 0;
};

struct Function {
  std::string name;    // demangled, with its parameter list for C++
  std::string symbol;  // as in the ELF (mangled for C++)
  std::uint32_t low = 0;
  std::uint32_t high = 0;  // one past the last byte
  SourceLine declared;
};

// A C++ symbol's name as the debugger shows it; other names unchanged.
std::string demangle(const std::string& symbol);

class DebugInfo {
 public:
  // Throws std::runtime_error naming the file when it cannot be read or has no line table.
  explicit DebugInfo(const std::string& elfPath);

  const std::vector<std::string>& files() const { return files_; }
  // The line-table row that covers `address`, or {0, 0}.
  SourceLine lineAt(std::uint32_t address) const;
  // The function whose range holds `address`, or null.
  const Function* functionAt(std::uint32_t address) const;
  const std::vector<Function>& functions() const { return functions_; }
  // Every row: its start address -> its line ({0, 0} where a sequence ends).
  const std::map<std::uint32_t, SourceLine>& lines() const { return lines_; }
  // Whether the file is the firmware's own (files_[file]).
  bool own(std::uint32_t file) const { return own_[file]; }
  // Thumb code ranges [low, high) of the image, its literal pools left out
  // (the ARM ELF mapping symbols $t and $d).
  bool isCode(std::uint32_t address) const;

 private:
  std::uint32_t fileIndex(const std::string& path);

  std::vector<std::string> files_{""};
  std::map<std::string, std::uint32_t> fileByPath_;
  std::vector<bool> own_{false};
  std::map<std::uint32_t, SourceLine> lines_;  // row start -> line (line 0: end of a sequence)
  std::vector<Function> functions_;            // sorted by low, not overlapping
  std::map<std::uint32_t, bool> mapping_;      // $t (true) / $d (false) from this address on
};

}  // namespace fgsim
