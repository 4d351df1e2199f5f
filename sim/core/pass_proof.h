// Whether a pass of main's loop repeats but for its counts. Two arrivals at
// the loop's head that differ only in a few registers and SRAM words, all by
// the same step, are a count's two values: the pass between them is run here
// from the first arrival's state, with each counted value followed through
// the pass. Where a counted value goes (a copy in a register or a stack
// word, a constant added or subtracted) the next pass gets the same value
// one step on; where it is anything else (an address, a logic op, a
// multiplication, part of a word) the pass is not proven. The flags it sets
// are the pass's conditions: the passes after the proven one go its way
// exactly as long as each of its conditions comes out as it did
// (PassProof::passesAlike). So a proven pass, its end the state the CPU
// reached, is a function of the state that steps every counted value on by
// the step and leaves all else as it found it, over those passes.
//
// Run here: the integer Thumb instructions of ordinary code on flash and
// SRAM (moves, arithmetic, logic, shifts, extends, compares, loads and
// stores with their addressing modes, PUSH/POP, LDM/STM, branches, calls,
// returns, IT). Anything else (a peripheral access, code outside flash, the
// FPU, special registers, WFI, SVC, an unaligned access) leaves the pass
// unproven; so does a pass longer than kMaxPassInstructions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fgsim {

// The state at an arrival at the loop's head.
struct PassStart {
  std::uint32_t head = 0;
  std::array<std::uint32_t, 15> r{};  // r0-r12, SP, LR
  std::uint32_t xpsr = 0;
  const std::uint8_t* sram = nullptr;  // kSramSize bytes at kSramBase
  // Reads flash (code and constants), false outside it.
  std::function<bool(std::uint32_t address, void* out, std::size_t size)> readFlash;
};

// What the next arrival differs in: registers (bit n for rn) and word-aligned
// SRAM addresses (ascending), each by `step` (modulo 2^32); none (step 0):
// a pass that repeats exactly.
struct PassCounts {
  std::uint16_t registers = 0;
  std::vector<std::uint32_t> words;
  std::uint32_t step = 0;
};

// An SRAM word of a pass, its value, and whether that is a count.
struct PassWord {
  std::uint32_t address;
  std::uint32_t value;
  bool counted;
  bool operator==(const PassWord&) const = default;
};

// The pass's end as run here, and what it read of SRAM: a pass from
// registers and input words the same (or the counts moved alike) runs the
// same way, whatever the rest of SRAM holds.
struct PassEnd {
  std::array<std::uint32_t, 15> r{};
  std::uint32_t xpsr = 0;
  std::vector<PassWord> words;   // written, ascending
  std::vector<PassWord> inputs;  // read before the pass wrote them, with their values at its start
};

class PassProof {
 public:
  // Flags set from a counted value: N Z C V of x + y, x - y (one of them
  // the count), or of the value alone (a flag-setting move, CBZ/CBNZ).
  struct FlagSource {
    enum class Kind : std::uint8_t { kAdd, kSubtract, kValue } kind;
    bool countFirst;        // the count is x (else y)
    std::uint32_t count;    // its value in the proven pass
    std::uint32_t operand;  // the other one
  };
  // A condition the pass decided on counted flags (cond 0..13), or the
  // flags the pass ends with (kEndFlags: each counted one the same).
  struct Condition {
    static constexpr unsigned kEndFlags = 16;
    unsigned cond;
    std::uint32_t nzcv;                // as in the proven pass
    std::array<std::int16_t, 4> from;  // N Z C V: the FlagSource they came from, -1: not counted
  };

  PassProof(std::uint32_t step, std::vector<FlagSource> sources, std::vector<Condition> conditions,
            PassEnd end)
      : step_(step), sources_(std::move(sources)), conditions_(std::move(conditions)), end_(std::move(end)) {}

  // How many of the passes from the `first` after the proven one on (at
  // most `limit`) go as it went: each counted value `step` further on a pass.
  std::uint64_t passesAlike(std::uint64_t first, std::uint64_t limit) const;
  const PassEnd& end() const { return end_; }

 private:
  bool alike(std::uint64_t pass) const;

  std::uint32_t step_;
  std::vector<FlagSource> sources_;
  std::vector<Condition> conditions_;
  PassEnd end_;
};

constexpr unsigned kMaxPassInstructions = 4096;

// The pass from `start` back to its head, proven with `counts`; none when it
// is not. The caller checks that its end is the state of the next arrival.
std::optional<PassProof> provePass(const PassStart& start, const PassCounts& counts);

}  // namespace fgsim
