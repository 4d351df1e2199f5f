/*
 * Adds up the cost of a block in one pass over its decoded instructions, with running totals for
 * cycles, stack depth and registers written.
 */
#include "core/thumb_timing.h"

#include <algorithm>

#include "core/thumb_decoder.h"

namespace fgsim {

BlockTiming timeBlock(const std::uint16_t* code, std::uint32_t size) {
  BlockTiming block;
  block.size = size;
  std::int32_t sp = 0;
  std::int32_t lowest = 0;
  bool readsOnly = true;
  std::uint16_t written = 0;
  for (std::uint32_t at = 0; at < size / 2;) {
    // At its offset from the block's start: a branch target of 0 is the block itself.
    const DecodedInstruction in = decodeInstruction(code + at, size / 2 - at, 2 * at);
    readsOnly = readsOnly && in.readsOnly;
    written = static_cast<std::uint16_t>(written | in.written);
    // Offsets count from block entry: after 4 cycles, a 3-cycle instruction with two accesses
    // gives 5 and 6. The min keeps each within the instruction's own cycles.
    for (unsigned word = 0; word < in.accesses; ++word) {
      block.accessOffsets.push_back(
          static_cast<std::uint16_t>(block.cycles + std::min(word + 1, in.cycles - 1)));
    }
    block.cycles += in.cycles;
    block.instructions += 1;
    block.changesMask = block.changesMask || in.changesMask;
    sp += in.spChange;
    lowest = std::min(lowest, sp);
    at += in.halfwords;
    // Overwritten on each turn, so the last instruction decides.
    block.branchesAway = at >= size / 2 && in.branchTarget && *in.branchTarget != 0;
  }
  // A push of 8 bytes and a pop of 8 still give 8.
  block.stackDrop = static_cast<std::uint32_t>(-lowest);
  block.readsOnly = readsOnly && size > 0;
  if (block.readsOnly) block.writtenRegisters = written;
  return block;
}

}  // namespace fgsim
