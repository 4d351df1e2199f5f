/*
 * Sorts Thumb halfwords into encoding groups by ranges and masks and fills one DecodedInstruction
 * for each. The first halfword selects the 16-bit or the 32-bit path; both start from defaults of
 * one cycle, not reads-only and not interpreted, and a matching group changes only the fields it
 * sets. Logic operations and modified immediates go through helpers that return nothing for forms
 * the interpreter does not run, which leaves the timing in place without an operation. Nothing is
 * kept between calls, so a result depends only on the halfwords, the count left and the address.
 */
#include "core/thumb_decoder.h"

#include <bit>

namespace fgsim {

namespace {

constexpr unsigned kSp = 13;
constexpr unsigned kPc = 15;
constexpr unsigned kAlways = 14;

// A register an interpreted instruction may name: not SP, not PC.
constexpr bool plain(unsigned r) { return r != kSp && r != kPc; }

// PC has no bit, so an Rd field of 15, as in TST.W, records no written register.
constexpr std::uint16_t bit(unsigned r) { return static_cast<std::uint16_t>(r < kPc ? 1u << r : 0); }

std::uint32_t registerCount(std::uint32_t list) { return static_cast<std::uint32_t>(std::popcount(list)); }

ThumbInstruction operation(ThumbOp op) {
  ThumbInstruction in{};
  in.op = op;
  return in;
}

// 16-bit data processing on low registers (AND ... MVN), as interpreted.
std::optional<ThumbInstruction> registerLogic(unsigned op, unsigned rdn, unsigned rm) {
  ThumbInstruction in{};
  in.rd = in.rn = static_cast<std::uint8_t>(rdn);
  in.rm = static_cast<std::uint8_t>(rm);
  in.useRm = true;
  in.setFlags = true;
  switch (op) {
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

// 32-bit data processing with a modified immediate (AND ... SUB), as interpreted.
std::optional<ThumbInstruction> modifiedImmediate(std::uint16_t hw1, std::uint16_t hw2) {
  const unsigned rn = hw1 & 0xF;
  const unsigned rd = (hw2 >> 8) & 0xF;
  const std::uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
  const auto expanded = expandImmediate(imm12);
  if (!expanded) return std::nullopt;
  const unsigned op = (hw1 >> 5) & 0xF;
  ThumbInstruction in{};
  in.setFlags = hw1 & 0x0010;
  in.imm = expanded->value;
  in.rd = static_cast<std::uint8_t>(rd);
  in.rn = static_cast<std::uint8_t>(rn);
  const bool test = rd == kPc && in.setFlags;  // TST, TEQ, CMN, CMP
  in.writesRd = !test;
  if (op <= 4) in.carryOut = expanded->carry;
  switch (op) {
    case 0x0:
      in.op = ThumbOp::kAnd;
      break;
    case 0x1:
      in.op = ThumbOp::kBic;
      break;
    case 0x2:
      // Rn 15 is not a read of PC here but marks the form without a first operand: ORR becomes
      // MOV, just as ORN below becomes MVN.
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
  // Refuses SP and PC where they would really be read or written. Rn is exempt for MOV and MVN,
  // and Rd for the tests, because their 15 is part of the encoding. BIC, ORR and ORN have no
  // flags-only form, so that combination is refused as well.
  if ((readsRn && !plain(rn)) || (!test && !plain(rd)) || (test && (op == 0x1 || op == 0x2 || op == 0x3)))
    return std::nullopt;
  return in;
}

// The first tests give only an upper bound, so each relies on the branches before it having taken
// the smaller encodings; their order matters. A halfword that matches no group, such as BX or SVC,
// keeps the defaults.
DecodedInstruction narrow(std::uint16_t hw, std::uint32_t address) {
  DecodedInstruction d;
  const unsigned low = hw & 7;
  const unsigned mid = (hw >> 3) & 7;
  const unsigned high = (hw >> 8) & 7;
  const unsigned top4 = hw >> 12;
  const unsigned top5 = hw >> 11;
  const bool load = hw & 0x0800;
  if (hw < 0x1800) {  // LSLS/LSRS/ASRS Rd, Rm, #imm5
    const unsigned kind = hw >> 11;
    const unsigned imm5 = (hw >> 6) & 0x1F;
    ThumbInstruction in = operation(kind == 0 ? ThumbOp::kLsl : kind == 1 ? ThumbOp::kLsr : ThumbOp::kAsr);
    in.setFlags = true;
    in.rd = static_cast<std::uint8_t>(low);
    in.rm = static_cast<std::uint8_t>(mid);
    // An amount field of 0 stands for 32 in LSR and ASR, but for no shift in LSL, which is then a
    // plain register move.
    in.imm = kind != 0 && imm5 == 0 ? 32 : imm5;
    d.readsOnly = true;
    d.written = bit(low);
    d.interpreted = in;
  } else if (hw < 0x2000) {  // ADDS/SUBS Rd, Rn, Rm or #imm3
    ThumbInstruction in = operation((hw & 0x0200) ? ThumbOp::kSub : ThumbOp::kAdd);
    in.setFlags = true;
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    in.useRm = !(hw & 0x0400);
    in.rm = static_cast<std::uint8_t>((hw >> 6) & 7);
    in.imm = (hw >> 6) & 7;
    d.readsOnly = true;
    d.written = bit(low);
    d.interpreted = in;
  } else if (hw < 0x4000) {  // MOVS/CMP/ADDS/SUBS Rdn, #imm8
    const unsigned kind = (hw >> 11) & 3;
    ThumbInstruction in = operation(kind == 0 ? ThumbOp::kMov : kind == 2 ? ThumbOp::kAdd : ThumbOp::kSub);
    in.setFlags = true;
    in.rd = in.rn = static_cast<std::uint8_t>(high);
    in.imm = hw & 0xFF;
    in.writesRd = kind != 1;
    d.readsOnly = true;
    if (in.writesRd) d.written = bit(high);
    d.interpreted = in;
  } else if ((hw >> 10) == 0x10) {  // data processing on low registers; TST, CMP, CMN write none
    const unsigned op = (hw >> 6) & 0xF;
    d.readsOnly = true;
    if (op != 0x8 && op != 0xA && op != 0xB) d.written = bit(low);
    d.interpreted = registerLogic(op, low, mid);
  } else if (top5 == 0x09) {  // LDR literal: never a peripheral
    d.cycles = 2;
    d.readsOnly = true;
    d.written = bit(high);
  } else if (top4 == 0x5) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
    const bool isLoad = ((hw >> 9) & 7) >= 3;
    d.cycles = isLoad ? 2 : 1;
    d.accesses = 1;
    d.readsOnly = isLoad;
    d.written = bit(low);
  } else if (top4 >= 0x6 && top4 <= 0x8) {  // LDR/STR, LDRB/STRB, LDRH/STRH Rt, [Rn, #imm5]
    ThumbInstruction in = operation(load ? ThumbOp::kLoad : ThumbOp::kStore);
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    in.size = top4 == 6 ? 4 : top4 == 7 ? 1 : 2;
    // The offset field counts in units of the access size: STRH with a field of 3 stores at Rn +
    // 6.
    in.imm = ((hw >> 6) & 0x1F) * in.size;
    d.cycles = load ? 2 : 1;
    d.accesses = 1;
    d.readsOnly = load;
    d.written = bit(low);
    d.interpreted = in;
  } else if (top4 == 0x9) {  // SP-relative
    d.cycles = load ? 2 : 1;
  } else if ((hw & 0xFF80) == 0xB080) {  // SUB SP, #imm7*4
    d.spChange = -static_cast<std::int32_t>((hw & 0x7F) * 4);
  } else if ((hw & 0xFF80) == 0xB000) {  // ADD SP, #imm7*4
    d.spChange = (hw & 0x7F) * 4;
  } else if ((hw & 0xF500) == 0xB100) {  // CBZ / CBNZ, i:imm5:'0' forward
    d.readsOnly = true;
    d.branchTarget = address + 4 + ((((hw >> 9) & 1u) << 6) | (((hw >> 3) & 0x1Fu) << 1));
  } else if ((hw & 0xFF80) == 0xB280) {  // UXTH / UXTB
    ThumbInstruction in = operation(ThumbOp::kUbfx);
    in.rd = static_cast<std::uint8_t>(low);
    in.rn = static_cast<std::uint8_t>(mid);
    in.mask = (hw & 0x0040) ? 0xFFu : 0xFFFFu;
    d.interpreted = in;
  } else if ((hw & 0xFE00) == 0xB400) {  // PUSH {list, lr?}
    // Bit 8 stands for LR here and for PC in POP, so nine bits are counted. PUSH {r4-r7, lr},
    // 0xB5F0, has 5 registers: 6 cycles and SP down by 20.
    const std::uint32_t n = registerCount(hw & 0x1FF);
    d.cycles = 1 + n;
    d.spChange = -static_cast<std::int32_t>(4 * n);
  } else if ((hw & 0xFE00) == 0xBC00) {  // POP {list, pc?}
    const std::uint32_t n = registerCount(hw & 0x1FF);
    d.cycles = 1 + n;
    d.spChange = static_cast<std::int32_t>(4 * n);
  } else if ((hw & 0xFFE8) == 0xB660) {  // CPSIE / CPSID
    d.changesMask = true;
  } else if ((hw & 0xFF00) == 0xBF00) {  // IT, NOP (the other hints are not reads-only)
    d.readsOnly = (hw & 0xF) != 0 || hw == 0xBF00;
  } else if (top4 == 0xC) {  // STMIA / LDMIA
    const std::uint32_t n = registerCount(hw & 0xFF);
    d.cycles = 1 + n;
    d.accesses = n;
  } else if (top4 == 0xD && ((hw >> 8) & 0xF) < kAlways) {  // B<cond> (not UDF, SVC)
    ThumbInstruction in = operation(ThumbOp::kBranch);
    in.cond = static_cast<std::uint8_t>((hw >> 8) & 0xF);
    // PC reads as the instruction's address plus 4, and the offset counts halfwords. 0xD1FC at
    // 0x100 has the offset -4, so the target is 0x104 - 8 = 0xFC; the unsigned sum wraps to the
    // right address.
    in.imm = address + 4 + (signExtend(hw & 0xFF, 8) << 1);
    d.readsOnly = true;
    d.branchTarget = in.imm;
    d.interpreted = in;
  } else if (top5 == 0x1C) {  // B
    ThumbInstruction in = operation(ThumbOp::kBranch);
    in.imm = address + 4 + (signExtend(hw & 0x7FF, 11) << 1);
    d.readsOnly = true;
    d.branchTarget = in.imm;
    d.interpreted = in;
  }
  return d;
}

DecodedInstruction wide(std::uint16_t hw1, std::uint16_t hw2, std::uint32_t address) {
  DecodedInstruction d;
  d.halfwords = 2;
  const unsigned rn = hw1 & 0xF;
  const unsigned rd = (hw2 >> 8) & 0xF;
  const bool onStack = rn == kSp;
  const bool onPc = rn == kPc;
  if ((hw1 & 0xFE40) == 0xE800) {  // LDM / STM (incl. PUSH.W / POP.W)
    const std::uint32_t n = registerCount(hw2);
    d.cycles = 1 + n;
    if (onStack && (hw1 & 0x0020))
      d.spChange = (hw1 & 0x0010) ? static_cast<std::int32_t>(4 * n) : -4 * static_cast<std::int32_t>(n);
    if (!onStack) d.accesses = n;
  } else if ((hw1 & 0xFE40) == 0xE840) {  // LDRD / STRD / exclusives / TBB
    d.cycles = 3;
    if (!onStack && !onPc) d.accesses = 2;
    if (onStack && (hw1 & 0x0020) && !(hw1 & 0x0100))  // pre-indexed, writeback, down
      d.spChange = -static_cast<std::int32_t>((hw2 & 0xFF) * 4);
  } else if ((hw1 & 0xFE00) == 0xEA00) {  // data processing, shifted register
    d.readsOnly = true;
    d.written = bit(rd);
  } else if ((hw1 & 0xFE00) == 0xEC00) {  // FP loads and stores; P = bit 8, U = bit 7, W = bit 5
    const bool pre = hw1 & 0x0100;
    const bool up = hw1 & 0x0080;
    const bool writeback = hw1 & 0x0020;
    // P, U and W tell the forms apart. VPUSH {s16-s19} has P and W set and 4 words: 5 cycles and
    // SP down by 16. With all three clear it is a register transfer, which keeps one cycle.
    if (pre && !writeback) {  // VLDR / VSTR
      d.cycles = 2;
    } else if (pre || up) {  // VLDM / VSTM / VPUSH / VPOP
      const std::int32_t words = hw2 & 0xFF;
      d.cycles = static_cast<std::uint32_t>(1 + words);
      if (onStack && writeback) d.spChange = pre ? -4 * words : 4 * words;
    }
  } else if ((hw1 & 0xFFB0) == 0xEE80 && (hw2 & 0x0E50) == 0x0A00) {  // VDIV
    d.cycles = 14;
  } else if ((hw1 & 0xFFBF) == 0xEEB1 && (hw2 & 0x0ED0) == 0x0AC0) {  // VSQRT
    d.cycles = 14;
  } else if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) == 0) {  // data processing, immediate
    d.readsOnly = true;
    d.written = bit(rd);
    if ((hw1 & 0xFBEF) == 0xF1AD && rd == kSp) {  // SUB.W SP, SP, #const
      const unsigned imm8 = hw2 & 0xFF;
      const unsigned imm3 = (hw2 >> 12) & 7;
      const unsigned i = (hw1 >> 10) & 1;
      // From 8 upwards these five bits are a rotation. For SUB.W SP, SP, #1024, i is 1, imm3 is 6
      // and imm8 is 0x80, so the code is 29, and 0x80 rotated right by 29 is 0x400.
      const unsigned code = (i << 4) | (imm3 << 1) | (imm8 >> 7);
      const std::uint32_t value =
          code < 8 ? imm8 : std::rotr((0x80u | (imm8 & 0x7F)), static_cast<int>(code));
      if (code >= 8 || (code >> 1) == 0) d.spChange = -static_cast<std::int32_t>(value);
    } else if ((hw1 & 0xFBFF) == 0xF2AD && rd == kSp) {  // SUBW SP, SP, #imm12
      d.spChange =
          -static_cast<std::int32_t>(((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF));
    }
    if ((hw1 & 0xFFF0) == 0xF3C0 && (hw2 & 0x0020) == 0) {  // UBFX Rd, Rn, #lsb, #width
      const unsigned lsb = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3);
      const unsigned width = (hw2 & 0x1F) + 1;
      if (plain(rn) && plain(rd) && lsb + width <= 32) {
        ThumbInstruction in = operation(ThumbOp::kUbfx);
        in.rd = static_cast<std::uint8_t>(rd);
        in.rn = static_cast<std::uint8_t>(rn);
        in.imm = lsb;
        // Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined. A
        // width of 8 gives the mask 0xFF.
        in.mask = width == 32 ? ~0u : (1u << width) - 1;
        d.interpreted = in;
      }
    } else if ((hw1 & 0xFA00) == 0xF000) {
      d.interpreted = modifiedImmediate(hw1, hw2);
    }
  } else if ((hw1 & 0xF800) == 0xF000) {  // branches and miscellaneous control
    if ((hw1 & 0xFFE0) == 0xF380 && (hw2 & 0xD000) == 0x8000) d.changesMask = true;  // MSR
    // B<cond>.W: S:J2:J1:imm6:imm11:'0'; B.W: S:I1:I2:imm10:imm11:'0' with In = NOT(Jn XOR S).
    const std::uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    const std::uint32_t imm11 = hw2 & 0x7FFu;
    // Values 14 and 15 in the condition bits belong to other encodings, such as the MSR tested
    // above, and must not be taken for a branch.
    if ((hw2 & 0xD000) == 0x8000 && ((hw1 >> 6) & 0xF) < kAlways) {
      d.readsOnly = true;
      d.branchTarget =
          address + 4 +
          signExtend((s << 20) | (j2 << 19) | (j1 << 18) | ((hw1 & 0x3Fu) << 12) | (imm11 << 1), 21);
    }
    if ((hw2 & 0xD000) == 0x9000) {
      d.readsOnly = true;
      // A short branch has J1 and J2 set, which makes I1 and I2 equal to S, so the high offset
      // bits simply repeat the sign.
      const std::uint32_t i1 = 1 ^ j1 ^ s, i2 = 1 ^ j2 ^ s;
      d.branchTarget =
          address + 4 +
          signExtend((s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | (imm11 << 1), 25);
    }
  } else if ((hw1 & 0xFE00) == 0xF800) {  // single loads and stores, bit 4 = load
    const unsigned rt = hw2 >> 12;
    const bool load = hw1 & 0x0010;
    d.cycles = load ? 2 : 1;
    if (!onStack && !onPc) d.accesses = 1;
    if (onStack && (hw2 & 0x0F00) == 0x0D00)
      d.spChange = -static_cast<std::int32_t>(hw2 & 0xFF);             // STR Rt,[SP,#-n]!
    if (onStack && (hw2 & 0x0F00) == 0x0B00) d.spChange = hw2 & 0xFF;  // LDR Rt,[SP],#n
    d.readsOnly = load && rt != kPc;                                   // the base may be written back
    d.written = bit(rt) | bit(rn);
    // Sign-extending loads have another high byte and are left out, because kLoad extends with
    // zeros. Bits 6 and 5 give the size: 0xF8B0 has only bit 5 of the two, so LDRH.W reads 2
    // bytes.
    switch (hw1 & 0xFFF0) {  // LDR/STR(B/H).W Rt, [Rn, #imm12]
      case 0xF8C0:
      case 0xF8D0:
      case 0xF880:
      case 0xF890:
      case 0xF8A0:
      case 0xF8B0:
        if (plain(rn) && plain(rt)) {
          ThumbInstruction in = operation(load ? ThumbOp::kLoad : ThumbOp::kStore);
          in.rd = static_cast<std::uint8_t>(rt);
          in.rn = static_cast<std::uint8_t>(rn);
          in.size = (hw1 & 0x0040) ? 4 : (hw1 & 0x0020) ? 2 : 1;
          in.imm = hw2 & 0xFFF;
          d.interpreted = in;
        }
        break;
      default:
        break;
    }
  } else if ((hw1 & 0xFFF0) == 0xFB90 || (hw1 & 0xFFF0) == 0xFBB0) {  // SDIV / UDIV
    d.cycles = 7;
  } else if ((hw1 & 0xFF00) == 0xFA00 && (hw2 & 0xF000) == 0xF000) {  // data processing, register
    d.readsOnly = true;
    d.written = bit(rd);
  }
  return d;
}

}  // namespace

// Flipping the sign bit and then subtracting it copies the sign into all higher bits: 0xFC with 8
// bits becomes 0x7C, then 0xFFFFFFFC, which is -4. `bits` must be 1 to 32, and the bits of `value`
// above them must be 0.
std::uint32_t signExtend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return (value ^ sign) - sign;
}

std::optional<Expanded> expandImmediate(std::uint32_t imm12) {
  const std::uint32_t imm8 = imm12 & 0xFF;
  // With the top two bits 0, the next two choose how the byte is repeated: 0x1AB gives 0x00AB00AB,
  // 0x2AB gives 0xAB00AB00 and 0x3AB gives 0xABABABAB. Repeating a zero byte is unpredictable in
  // the architecture, so that gives nothing.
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
  // The top five bits are a rotation of 8 to 31, and the byte's highest bit is implied: 0x47F
  // means 0xFF rotated right by 8, so 0xFF000000 with carry 1.
  const std::uint32_t value = std::rotr(0x80u | (imm12 & 0x7F), static_cast<int>(imm12 >> 7));
  return Expanded{value, static_cast<std::int8_t>(value >> 31)};
}

// At least one halfword must remain, as code[0] is read at once; code[1] is read only when the
// count allows it. A cut 32-bit instruction gets the defaults, whose length of 1 keeps a caller
// that steps by `halfwords` inside the block.
DecodedInstruction decodeInstruction(const std::uint16_t* code, std::uint32_t halfwordsLeft,
                                     std::uint32_t address) {
  if (!isWide(code[0])) return narrow(code[0], address);
  if (halfwordsLeft < 2) return DecodedInstruction{};
  return wide(code[0], code[1], address);
}

}  // namespace fgsim
