// Cortex-M4-like timing of a straight run of Thumb code (one translation
// block), decoded once per block (thumb_decoder.h gives each instruction's
// cost) and cached by the CPU glue. A taken branch costs one more cycle,
// charged when the next block does not start where this one ends, so `subs r0, #1; bne` loops cost exactly 3
// cycles per turn.
#pragma once

#include <cstdint>
#include <vector>

namespace fgsim {

struct BlockTiming {
  std::uint32_t size = 0;  // bytes
  std::uint32_t instructions = 0;
  std::uint32_t cycles = 0;
  std::uint32_t stackDrop = 0;  // deepest the block moves SP below its value at entry, in bytes
  bool changesMask = false;     // holds CPS or MSR: interrupt masking may have changed
  // Only loads, register arithmetic, compares and branches: the block writes no
  // memory and no FP or special register, so a turn of it depends on the core
  // registers and the values its loads return, and changes only core registers.
  bool readsOnly = false;
  // For a reads-only block: bit n set when it may write Rn (n < 15); the flags aside.
  std::uint16_t writtenRegisters = 0;
  // It ends in a direct branch to somewhere other than its start: the block
  // that runs after it is never itself.
  bool branchesAway = false;
  // Cycles from block entry to each access that can reach a peripheral (loads and
  // stores not relative to PC or SP), one entry per transferred word, in order.
  std::vector<std::uint16_t> accessOffsets;
};

// `code` holds the block's halfwords (little-endian as in memory); `size` is in bytes.
BlockTiming timeBlock(const std::uint16_t* code, std::uint32_t size);

}  // namespace fgsim
