// The Thumb instructions of the firmware's register loops, run by fgsim
// itself instead of on Unicorn: loads and stores with an immediate offset,
// moves, adds, subtracts, shifts, logic, tests, compares and branches. A
// block made only of them whose accesses all reach peripherals costs a few
// nanoseconds an instruction here, against Unicorn's block hook and MMIO
// dispatch for each block and each access.
//
// Blocks are decoded once (decodeBlock, from thumb_decoder.h) and run on a copy of the core
// registers (runBlock). The flags follow the architecture's pseudocode:
// logic ops with a modified immediate take C from the immediate's rotation,
// 16-bit MOVS/logic leave C and V alone, arithmetic sets all four.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/thumb_decoder.h"

namespace fgsim {

struct CoreRegisters {
  std::array<std::uint32_t, 15> r{};  // r0-r14; decoded blocks never name SP
  std::uint32_t nzcv = 0;             // N Z C V in bits 31..28, as in APSR
  bool operator==(const CoreRegisters&) const = default;
};

struct InterpretedBlock {
  std::vector<ThumbInstruction> code;
  std::uint32_t fallThrough = 0;  // the address after the block
  // Loads and stores in order; each one's base register is not written earlier
  // in the block, so its address is known when the block starts.
  std::vector<std::uint8_t> memoryOps;        // indices into `code`
  bool wordLoadsOnly = false;                 // memory ops: at least one, all 32-bit loads
  std::optional<std::uint32_t> branchTarget;  // where its closing branch goes when taken
};

// The block of `size` bytes at `address`, or nothing when it holds an
// instruction outside the set above, names SP or PC other than as a branch,
// or computes a base address inside the block.
std::optional<InterpretedBlock> decodeBlock(const std::uint16_t* code, std::uint32_t address,
                                            std::uint32_t size);

// The address the block's n-th memory op reaches, from the registers at the block's start.
inline std::uint32_t memoryAddress(const InterpretedBlock& block, std::size_t n, const CoreRegisters& regs) {
  const ThumbInstruction& in = block.code[block.memoryOps[n]];
  return regs.r[in.rn] + in.imm;
}

inline bool conditionHolds(unsigned cond, std::uint32_t nzcv) {
  const bool n = nzcv & (1u << 31), z = nzcv & (1u << 30), c = nzcv & (1u << 29), v = nzcv & (1u << 28);
  bool holds = true;
  switch (cond >> 1) {
    case 0:
      holds = z;
      break;
    case 1:
      holds = c;
      break;
    case 2:
      holds = n;
      break;
    case 3:
      holds = v;
      break;
    case 4:
      holds = c && !z;
      break;
    case 5:
      holds = n == v;
      break;
    case 6:
      holds = n == v && !z;
      break;
    default:
      return true;
  }
  return (cond & 1) ? !holds : holds;
}

struct FlaggedSum {
  std::uint32_t value;
  std::uint32_t nzcv;  // N Z C V in bits 31..28, as in APSR
};
// x + y, or x - y, with the flags an ADDS or SUBS sets: AddWithCarry(x, y, 0)
// or AddWithCarry(x, NOT y, 1).
constexpr FlaggedSum addOrSubtract(bool subtract, std::uint32_t x, std::uint32_t operand) {
  const std::uint32_t y = subtract ? ~operand : operand;
  const std::uint64_t wide = std::uint64_t{x} + y + (subtract ? 1 : 0);
  const auto value = static_cast<std::uint32_t>(wide);
  std::uint32_t nzcv = value & (1u << 31);
  if (value == 0) nzcv |= 1u << 30;
  if (wide >> 32) nzcv |= 1u << 29;
  if (((x ^ value) & (y ^ value)) >> 31) nzcv |= 1u << 28;
  return {value, nzcv};
}

// Runs the block on `regs`; memory ops call memory.load(n, address, size) and
// memory.store(n, address, value, size) with n their order in the block.
// Returns the address of the next block.
template <typename Memory>
std::uint32_t runBlock(const InterpretedBlock& block, CoreRegisters& regs, Memory& memory) {
  constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
  std::size_t access = 0;
  for (const ThumbInstruction& in : block.code) {
    const std::uint32_t operand = in.useRm ? regs.r[in.rm] : in.imm;
    std::uint32_t result = 0;
    std::uint32_t flags = regs.nzcv;
    switch (in.op) {
      case ThumbOp::kLoad:
        regs.r[in.rd] = memory.load(access++, regs.r[in.rn] + in.imm, in.size);
        continue;
      case ThumbOp::kStore:
        memory.store(access++, regs.r[in.rn] + in.imm, regs.r[in.rd], in.size);
        continue;
      case ThumbOp::kBranch:
        return conditionHolds(in.cond, regs.nzcv) ? in.imm : block.fallThrough;
      case ThumbOp::kAdd:
      case ThumbOp::kSub: {
        const FlaggedSum sum = addOrSubtract(in.op == ThumbOp::kSub, regs.r[in.rn], operand);
        result = sum.value;
        flags = (flags & ~(kC | kV)) | (sum.nzcv & (kC | kV));
        break;
      }
      case ThumbOp::kMov:
      case ThumbOp::kMvn:
      case ThumbOp::kAnd:
      case ThumbOp::kOrr:
      case ThumbOp::kEor:
      case ThumbOp::kBic:
        result = in.op == ThumbOp::kMov   ? operand
                 : in.op == ThumbOp::kMvn ? ~operand
                 : in.op == ThumbOp::kAnd ? regs.r[in.rn] & operand
                 : in.op == ThumbOp::kOrr ? regs.r[in.rn] | operand
                 : in.op == ThumbOp::kEor ? regs.r[in.rn] ^ operand
                                          : regs.r[in.rn] & ~operand;
        if (in.carryOut >= 0) flags = (flags & ~kC) | (in.carryOut ? kC : 0);
        break;
      case ThumbOp::kLsl:
      case ThumbOp::kLsr:
      case ThumbOp::kAsr: {
        const std::uint32_t value = regs.r[in.rm];
        const unsigned n = in.imm;
        bool carry = flags & kC;
        if (in.op == ThumbOp::kLsl) {
          if (n != 0) carry = (value >> (32 - n)) & 1;
          result = n == 0 ? value : value << n;
        } else if (in.op == ThumbOp::kLsr) {
          carry = (value >> (n - 1)) & 1;
          result = n == 32 ? 0 : value >> n;
        } else {
          carry = (value >> (n - 1)) & 1;
          result = static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> (n == 32 ? 31 : n));
        }
        flags = (flags & ~kC) | (carry ? kC : 0);
        break;
      }
      case ThumbOp::kUbfx:
        result = (regs.r[in.rn] >> in.imm) & in.mask;
        break;
    }
    if (in.setFlags) {
      flags &= ~(kN | kZ);
      if (result >> 31) flags |= kN;
      if (result == 0) flags |= kZ;
      regs.nzcv = flags;
    }
    if (in.writesRd) regs.r[in.rd] = result;
  }
  return block.fallThrough;
}

}  // namespace fgsim
