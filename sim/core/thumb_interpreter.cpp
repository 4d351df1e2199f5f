/*
 * Decodes a block of Thumb code into operations for the core's interpreter, or refuses the whole
 * block when it meets an encoding outside the supported subset. decodeBlock walks the halfwords
 * and hands each instruction to narrow or wide, which reduce many encodings to a few operations: a
 * compare, for example, becomes a subtraction that writes no register. It then applies the rules
 * that span instructions: a branch comes last, and no memory address depends on a register written
 * earlier in the block.
 */
#include "core/thumb_interpreter.h"

#include <bit>

#include "core/thumb_timing.h"

namespace fgsim {

namespace {

constexpr unsigned kSp = 13;
constexpr unsigned kPc = 15;
constexpr unsigned kAlways = 14;

// A register an interpreted instruction may name: not SP, not PC.
constexpr bool plain(unsigned r) { return r != kSp && r != kPc; }

// Flipping the sign bit and subtracting it again borrows through the upper bits when it was set:
// 0xFD with 8 bits becomes 0x7D, then 0xFFFFFFFD (-3). Bits of `value` above the field must be
// zero.
std::uint32_t signExtend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return (value ^ sign) - sign;
}

// ThumbExpandImm_C: the 32-bit value of a 12-bit modified immediate and, for
// a rotated one, the carry it produces (bit 31).
struct Expanded {
  std::uint32_t value;
  std::int8_t carry;
};
std::optional<Expanded> expandImmediate(std::uint32_t imm12) {
  const std::uint32_t imm8 = imm12 & 0xFF;
  // With the top two bits clear the byte is copied into a pattern, not rotated: 0xAB gives
  // 0x00AB00AB, 0xAB00AB00 or 0xABABABAB. A carry of -1 says that the immediate produces none. The
  // patterns refuse a zero byte, which the architecture leaves unpredictable.
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3) {
      case 0:
        return Expanded{imm8, -1};
      case 1:
        if (imm8 == 0) return std::nullopt;
        return Expanded{imm8 * 0x00010001u, -1};
      case 2:
        if (imm8 == 0) return std::nullopt;
        return Expanded{imm8 * 0x01000100u, -1};
      default:
        if (imm8 == 0) return std::nullopt;
        return Expanded{imm8 * 0x01010101u, -1};
    }
  }
  // The rotation is at least 8 here, as one of the top two bits is set. 0x400 rotates 0x80 by 8 to
  // 0x80000000 with carry 1; 0xFFF rotates 0xFF by 31 to 0x1FE with carry 0.
  const std::uint32_t value = std::rotr(0x80u | (imm12 & 0x7F), static_cast<int>(imm12 >> 7));
  return Expanded{value, static_cast<std::int8_t>(value >> 31)};
}

// The first tests are rising upper bounds, each relying on the earlier ones having returned, so
// their order matters. Flag setting is on by default; loads, stores, extensions and branches turn
// it off.
std::optional<ThumbInstruction> narrow(std::uint16_t hw, std::uint32_t address) {
  ThumbInstruction in{};
  const unsigned low = hw & 7;
  const unsigned mid = (hw >> 3) & 7;
  const unsigned high = (hw >> 8) & 7;
  in.setFlags = true;
  if (hw < 0x1800) {  // LSLS/LSRS/ASRS Rd, Rm, #imm5
    const unsigned kind = hw >> 11;
    const unsigned imm5 = (hw >> 6) & 0x1F;
    in.op = kind == 0 ? ThumbOp::kLsl : kind == 1 ? ThumbOp::kLsr : ThumbOp::kAsr;
    in.rd = static_cast<std::uint8_t>(low);
    in.rm = static_cast<std::uint8_t>(mid);
    // A zero count field means a shift by 32 for LSRS and ASRS, but by 0 for LSLS, which is a
    // plain register move that sets flags.
    in.imm = kind != 0 && imm5 == 0 ? 32 : imm5;
    return in;
  }
  if (hw < 0x2000) {  // ADDS/SUBS Rd, Rn, Rm or #imm3
    in.op = (hw & 0x0200) ? ThumbOp::kSub : ThumbOp::kAdd;
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    // Bit 10 tells whether the same three bits are a register or a number; both fields are filled
    // and useRm selects one.
    in.useRm = !(hw & 0x0400);
    in.rm = static_cast<std::uint8_t>((hw >> 6) & 7);
    in.imm = (hw >> 6) & 7;
    return in;
  }
  if (hw < 0x4000) {  // MOVS/CMP/ADDS/SUBS Rdn, #imm8
    const unsigned kind = (hw >> 11) & 3;
    in.rd = in.rn = static_cast<std::uint8_t>(high);
    in.imm = hw & 0xFF;
    if (kind == 0) {
      in.op = ThumbOp::kMov;
    } else {
      in.op = kind == 2 ? ThumbOp::kAdd : ThumbOp::kSub;
      // Kind 1 is CMP: it subtracts for the flags and leaves the register alone.
      in.writesRd = kind != 1;
    }
    return in;
  }
  if ((hw >> 10) == 0x10) {  // data processing on low registers
    in.rd = in.rn = static_cast<std::uint8_t>(low);
    in.rm = static_cast<std::uint8_t>(mid);
    in.useRm = true;
    switch ((hw >> 6) & 0xF) {
      case 0x0:
        in.op = ThumbOp::kAnd;
        return in;
      case 0x1:
        in.op = ThumbOp::kEor;
        return in;
      case 0x8:  // TST
        in.op = ThumbOp::kAnd;
        in.writesRd = false;
        return in;
      case 0xA:  // CMP
        in.op = ThumbOp::kSub;
        in.writesRd = false;
        return in;
      case 0xC:
        in.op = ThumbOp::kOrr;
        return in;
      case 0xE:
        in.op = ThumbOp::kBic;
        return in;
      case 0xF:
        in.op = ThumbOp::kMvn;
        return in;
      default:
        return std::nullopt;
    }
  }
  if ((hw >> 12) >= 6 && (hw >> 12) <= 8) {  // LDR/STR, LDRB/STRB, LDRH/STRH Rt, [Rn, #imm5]
    const unsigned kind = hw >> 12;
    in.op = (hw & 0x0800) ? ThumbOp::kLoad : ThumbOp::kStore;
    in.setFlags = false;
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    in.size = kind == 6 ? 4 : kind == 7 ? 1 : 2;
    // The offset field counts units of the access size: 3 means 12 bytes for a word, 6 for a
    // halfword and 3 for a byte.
    in.imm = ((hw >> 6) & 0x1F) * in.size;
    return in;
  }
  if ((hw & 0xFF80) == 0xB280) {  // UXTH / UXTB
    in.op = ThumbOp::kUbfx;
    in.setFlags = false;
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    in.mask = (hw & 0x0040) ? 0xFFu : 0xFFFFu;
    return in;
  }
  // Condition values 14 and 15 in this encoding are not branches (UDF and SVC), so they fall
  // through and are refused.
  if ((hw >> 12) == 0xD && ((hw >> 8) & 0xF) < kAlways) {  // B<cond>
    in.op = ThumbOp::kBranch;
    in.setFlags = false;
    in.cond = static_cast<std::uint8_t>((hw >> 8) & 0xF);
    // Thumb reads PC as the instruction's address plus 4. 0xD1FD at 0x1000 has offset -3
    // halfwords, so its target is 0x1004 - 6 = 0xFFE.
    in.imm = address + 4 + (signExtend(hw & 0xFF, 8) << 1);
    return in;
  }
  if ((hw >> 11) == 0x1C) {  // B
    in.op = ThumbOp::kBranch;
    in.setFlags = false;
    in.imm = address + 4 + (signExtend(hw & 0x7FF, 11) << 1);
    return in;
  }
  return std::nullopt;
}

std::optional<ThumbInstruction> wide(std::uint16_t hw1, std::uint16_t hw2) {
  ThumbInstruction in{};
  const unsigned rn = hw1 & 0xF;
  const unsigned rd = (hw2 >> 8) & 0xF;
  switch (hw1 & 0xFFF0) {  // LDR/STR(B/H).W Rt, [Rn, #imm12]
    case 0xF8C0:
    case 0xF8D0:
    case 0xF880:
    case 0xF890:
    case 0xF8A0:
    case 0xF8B0: {
      const unsigned rt = hw2 >> 12;
      // Refusing PC as base leaves out literal loads, and refusing it as target leaves out loads
      // that branch.
      if (!plain(rn) || !plain(rt)) return std::nullopt;
      in.op = (hw1 & 0x0010) ? ThumbOp::kLoad : ThumbOp::kStore;
      in.rd = static_cast<std::uint8_t>(rt);
      in.rn = static_cast<std::uint8_t>(rn);
      in.size = (hw1 & 0x0040) ? 4 : (hw1 & 0x0020) ? 2 : 1;
      // Unlike the narrow forms, this offset is already in bytes.
      in.imm = hw2 & 0xFFF;
      return in;
    }
    default:
      break;
  }
  if ((hw1 & 0xFFF0) == 0xF3C0 && (hw2 & 0x8020) == 0) {  // UBFX Rd, Rn, #lsb, #width
    const unsigned lsb = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3);
    const unsigned width = (hw2 & 0x1F) + 1;
    if (!plain(rn) || !plain(rd) || lsb + width > 32) return std::nullopt;
    in.op = ThumbOp::kUbfx;
    in.rd = static_cast<std::uint8_t>(rd);
    in.rn = static_cast<std::uint8_t>(rn);
    in.imm = lsb;
    // Width 32 has its own case because shifting a 32-bit value by 32 is undefined in C++. Width 8
    // gives 0xFF.
    in.mask = width == 32 ? ~0u : (1u << width) - 1;
    return in;
  }
  if ((hw1 & 0xFA00) != 0xF000 || (hw2 & 0x8000) != 0) return std::nullopt;
  // Data processing with a modified immediate: op, S, Rn, Rd.
  const std::uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
  const auto expanded = expandImmediate(imm12);
  if (!expanded) return std::nullopt;
  const unsigned op = (hw1 >> 5) & 0xF;
  in.setFlags = hw1 & 0x0010;
  in.imm = expanded->value;
  in.rd = static_cast<std::uint8_t>(rd);
  in.rn = static_cast<std::uint8_t>(rn);
  // With S set, register number 15 as destination means that only the flags are wanted.
  const bool test = rd == kPc && in.setFlags;  // TST, TEQ, CMN, CMP
  in.writesRd = !test;
  const bool logic = op <= 4;
  // Only logical operations take their carry from the immediate; for additions and subtractions it
  // comes from the arithmetic.
  if (logic) in.carryOut = expanded->carry;
  switch (op) {
    case 0x0:
      in.op = ThumbOp::kAnd;
      break;
    case 0x1:
      in.op = ThumbOp::kBic;
      break;
    case 0x2:
      in.op = rn == kPc ? ThumbOp::kMov : ThumbOp::kOrr;
      break;
    case 0x3:
      if (rn != kPc) return std::nullopt;  // ORN
      in.op = ThumbOp::kMvn;
      break;
    case 0x4:
      in.op = ThumbOp::kEor;
      break;
    case 0x8:
      in.op = ThumbOp::kAdd;
      break;
    case 0xD:
      in.op = ThumbOp::kSub;
      break;
    default:
      return std::nullopt;
  }
  const bool readsRn = in.op != ThumbOp::kMov && in.op != ThumbOp::kMvn;
  // BIC, ORR, MOV and MVN have no flags-only form, so a destination of PC is refused for them.
  // Without S, PC as destination fails the `plain` test.
  if ((readsRn && !plain(rn)) || (!test && !plain(rd)) || (test && (op == 0x1 || op == 0x2 || op == 0x3)))
    return std::nullopt;
  return in;
}

}  // namespace

std::optional<InterpretedBlock> decodeBlock(const std::uint16_t* code, std::uint32_t address,
                                            std::uint32_t size) {
  InterpretedBlock block;
  block.fallThrough = address + size;
  std::uint16_t written = 0;  // registers written so far in the block
  for (std::uint32_t at = 0; at < size / 2;) {
    const std::uint32_t pc = address + 2 * at;
    const bool isWideInstruction = isWide(code[at]);
    // The block ends in the middle of a 32-bit instruction, so its second halfword must not be
    // read.
    if (isWideInstruction && at + 1 >= size / 2) return std::nullopt;
    const auto in = isWideInstruction ? wide(code[at], code[at + 1]) : narrow(code[at], pc);
    if (!in) return std::nullopt;
    at += isWideInstruction ? 2 : 1;
    const bool memory = in->op == ThumbOp::kLoad || in->op == ThumbOp::kStore;
    if (memory) {
      // Shortcuts::interpret resolves every memory address from the registers at the block's
      // start, so a base changed earlier would give a wrong one. `ldr r0, [r0]` passes, since its
      // own write is recorded afterwards; a second load through r0 is refused.
      if (written & (1u << in->rn)) return std::nullopt;
      block.memoryOps.push_back(static_cast<std::uint8_t>(block.code.size()));
    }
    // `at` has already moved past this instruction, so equality means that it is the last.
    if (in->op == ThumbOp::kBranch && at != size / 2) return std::nullopt;  // a branch ends the block
    // A store's rd is the register it reads, and a compare keeps its rd, so neither counts as
    // written.
    if (in->op != ThumbOp::kStore && in->op != ThumbOp::kBranch && in->writesRd)
      written = static_cast<std::uint16_t>(written | (1u << in->rd));
    block.code.push_back(*in);
  }
  if (block.code.empty()) return std::nullopt;
  // Starts false for a block without memory operations, which the loop below would otherwise leave
  // true.
  block.wordLoadsOnly = !block.memoryOps.empty();
  for (const std::uint8_t n : block.memoryOps) {
    const ThumbInstruction& in = block.code[n];
    block.wordLoadsOnly = block.wordLoadsOnly && in.op == ThumbOp::kLoad && in.size == 4;
  }
  return block;
}

}  // namespace fgsim
