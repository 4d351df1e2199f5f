// A firmware ELF as fgsim needs it: the loadable segments (at their physical
// addresses) and the symbol table, with C++ names also findable demangled.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace fgsim {

struct Segment {
  std::uint32_t address;            // load (physical) address
  std::vector<std::uint8_t> bytes;  // file bytes followed by zeros up to the memory size
};

struct Symbol {
  std::string name;       // as in the ELF
  std::uint32_t address;  // Thumb bit cleared for functions
  std::uint32_t size;
  bool function;
};

class ElfImage {
 public:
  // Throws std::runtime_error naming the file and what is wrong with it: not a
  // regular file (a directory, FIFO or device, refused without waiting on it),
  // not a linked 32-bit ARM executable, no vector table at address 0, or a
  // header, segment or symbol table that does not fit the file.
  explicit ElfImage(const std::string& path);
  // The same from the file's bytes; `name` labels the messages.
  ElfImage(const std::vector<std::uint8_t>& file, const std::string& name);

  const std::vector<Segment>& segments() const { return segments_; }

  // By ELF name, or by a demangled C++ name without its parameter list; nullptr when unknown.
  const Symbol* find(const std::string& name) const;
  // The function or object whose extent holds `address`; nullptr when none.
  const Symbol* containing(std::uint32_t address) const;
  // "name+0xOFF" or the bare hex address.
  std::string describe(std::uint32_t address) const;

 private:
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::map<std::uint32_t, std::size_t> byAddress_;  // start -> symbol with a size
};

// "ns::f(int)" -> "ns::f"; names without a parameter list are returned unchanged.
std::string withoutParameters(const std::string& demangled);

}  // namespace fgsim
