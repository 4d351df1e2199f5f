/*
 * Turns the halfwords of one block into a list that runBlock can execute, or refuses the whole
 * block at the first instruction it can't take. A single pass decodes, notes the memory ops and
 * tracks which registers have been written. A second look at the memory ops then settles
 * wordLoadsOnly.
 */
#include "core/thumb_interpreter.h"

namespace fgsim {

std::optional<InterpretedBlock> decodeBlock(const std::uint16_t* code, std::uint32_t address,
                                            std::uint32_t size) {
  InterpretedBlock block;
  block.fallThrough = address + size;
  std::uint16_t written = 0;  // registers written so far in the block
  for (std::uint32_t at = 0; at < size / 2;) {
    const DecodedInstruction decoded = decodeInstruction(code + at, size / 2 - at, address + 2 * at);
    if (!decoded.interpreted) return std::nullopt;
    const ThumbInstruction& in = *decoded.interpreted;
    at += decoded.halfwords;
    const bool memory = in.op == ThumbOp::kLoad || in.op == ThumbOp::kStore;
    if (memory) {
      // memoryAddress reads the base from the registers at block start, so `ldr r1, [r0]` followed
      // by `ldr r2, [r1]` is refused.
      if (written & (1u << in.rn)) return std::nullopt;
      block.memoryOps.push_back(static_cast<std::uint8_t>(block.code.size()));
    }
    if (in.op == ThumbOp::kBranch && at != size / 2) return std::nullopt;  // a branch ends the block
    if (in.op == ThumbOp::kBranch) block.branchTarget = in.imm;
    // A store's rd is the value it sends out, so it doesn't count as written.
    if (in.op != ThumbOp::kStore && in.op != ThumbOp::kBranch && in.writesRd)
      written = static_cast<std::uint16_t>(written | (1u << in.rd));
    block.code.push_back(in);
  }
  if (block.code.empty()) return std::nullopt;
  block.wordLoadsOnly = !block.memoryOps.empty();
  for (const std::uint8_t n : block.memoryOps) {
    const ThumbInstruction& in = block.code[n];
    block.wordLoadsOnly = block.wordLoadsOnly && in.op == ThumbOp::kLoad && in.size == 4;
  }
  return block;
}

}  // namespace fgsim
