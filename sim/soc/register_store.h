// Storage for the registers of a block that no model behaviour covers: a
// write is kept and read back, an offset never written reads its given
// reset value (0 unless stated), so firmware touching them never crashes.
// Every access here is one the model does not implement: it sets
// `unmodelledAccess`, which the CPU side takes (and clears) after each access
// to count and report it by address, telling a register of the data sheet's
// map that the model keeps without behaviour from a reserved offset, where
// the map has no register. Peeks leave the flag as it was.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "base/bus.h"

namespace fgsim {

enum class Unmodelled : std::uint8_t { none, unimplemented, reserved };

// The offsets first..last (a word each) are registers of a block's map.
struct RegisterRun {
  std::uint32_t first;
  std::uint32_t last;
};

class RegisterStore {
 public:
  static inline thread_local Unmodelled unmodelledAccess = Unmodelled::none;

  // `map`: the block's registers in the data sheet (static storage); none
  // given, every offset counts as a register.
  RegisterStore() = default;
  explicit RegisterStore(std::span<const RegisterRun> map) : map_(map) {}

  std::uint32_t get(std::uint32_t offset, std::uint32_t resetValue = 0) const {
    unmodelledAccess = kindAt(offset);
    const auto it = values_.find(offset);
    return it == values_.end() ? resetValue : it->second;
  }
  void set(std::uint32_t offset, std::uint32_t value) {
    unmodelledAccess = kindAt(offset);
    values_[offset] = value;
  }
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(values_);
  }

 private:
  Unmodelled kindAt(std::uint32_t offset) const {
    if (map_.empty()) return Unmodelled::unimplemented;
    for (const RegisterRun& run : map_)
      if (offset >= run.first && offset <= run.last + 3) return Unmodelled::unimplemented;
    return Unmodelled::reserved;
  }

  std::span<const RegisterRun> map_;
  std::map<std::uint32_t, std::uint32_t> values_;
};

// The bits of `value` that a write of `size` bytes at byte lane `offset & 3` carries,
// merged into `old`. Narrow writes happen when firmware stores a byte to a register.
inline std::uint32_t mergeWrite(std::uint32_t old, std::uint32_t offset, std::uint32_t value, unsigned size) {
  if (size >= 4) return value;
  const unsigned shift = (offset & 3u) * 8u;
  const std::uint32_t mask = ((size == 1 ? 0xFFu : 0xFFFFu) << shift);
  return (old & ~mask) | ((value << shift) & mask);
}

// The bytes of a 32-bit register that a read of `size` at `offset` returns.
inline std::uint32_t narrowRead(std::uint32_t word, std::uint32_t offset, unsigned size) {
  if (size >= 4) return word;
  const unsigned shift = (offset & 3u) * 8u;
  return (word >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
}

// A register block whose registers are 32 bits wide. Byte and halfword
// accesses reach the word that holds them: a narrow read returns its lanes, a
// narrow write merges its lanes into the register's current (peeked) value.
// `Block`, the model deriving from it, provides readWord(offset) and
// writeWord(offset, value) for aligned offsets, and peekWord(offset) when its
// reads have side effects. They are called directly, not through virtual
// functions: every CPU access to a peripheral passes here.
template <typename Block>
class WordDevice : public MmioDevice {
 public:
  std::uint32_t read(std::uint32_t offset, unsigned size) final {
    return narrowRead(block().readWord(offset & ~3u), offset, size);
  }
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) final {
    const std::uint32_t aligned = offset & ~3u;
    block().writeWord(aligned,
                      size >= 4 ? value : mergeWrite(block().peekWord(aligned), offset, value, size));
  }
  std::uint32_t peek(std::uint32_t offset) final {
    const Unmodelled unmodelled = RegisterStore::unmodelledAccess;
    const std::uint32_t value = block().peekWord(offset & ~3u);
    RegisterStore::unmodelledAccess = unmodelled;
    return value;
  }

 protected:
  // Blocks without read side effects need not define their own.
  std::uint32_t peekWord(std::uint32_t offset) { return block().readWord(offset); }

 private:
  Block& block() { return static_cast<Block&>(*this); }
};

}  // namespace fgsim
