#include "core/thumb_timing.h"

#include <algorithm>
#include <bit>

namespace fgsim {

namespace {

struct Instruction {
  std::uint32_t cycles = 1;
  std::int32_t spChange = 0;  // bytes added to SP (negative: pushes)
  unsigned accesses = 0;      // words that may reach a peripheral
  bool changesMask = false;
};

constexpr unsigned kSpRegister = 13;
constexpr unsigned kPcRegister = 15;

Instruction narrow(std::uint16_t hw) {
  Instruction in;
  const unsigned top5 = hw >> 11;
  const unsigned top4 = hw >> 12;
  if (top5 == 0x09) {  // LDR literal
    in.cycles = 2;
  } else if (top4 == 0x5) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
    in.cycles = ((hw >> 9) & 7) >= 3 ? 2 : 1;
    in.accesses = 1;
  } else if (top4 == 0x6 || top4 == 0x7 || top4 == 0x8) {  // immediate offset, bit 11 = load
    in.cycles = (hw & 0x0800) ? 2 : 1;
    in.accesses = 1;
  } else if (top4 == 0x9) {  // SP-relative
    in.cycles = (hw & 0x0800) ? 2 : 1;
  } else if ((hw & 0xFF80) == 0xB080) {  // SUB SP, #imm7*4
    in.spChange = -static_cast<std::int32_t>((hw & 0x7F) * 4);
  } else if ((hw & 0xFF80) == 0xB000) {  // ADD SP, #imm7*4
    in.spChange = (hw & 0x7F) * 4;
  } else if ((hw & 0xFE00) == 0xB400) {  // PUSH {list, lr?}
    const unsigned n = std::popcount(static_cast<unsigned>(hw & 0x1FF));
    in.cycles = 1 + n;
    in.spChange = -static_cast<std::int32_t>(4 * n);
  } else if ((hw & 0xFE00) == 0xBC00) {  // POP {list, pc?}
    const unsigned n = std::popcount(static_cast<unsigned>(hw & 0x1FF));
    in.cycles = 1 + n;
    in.spChange = static_cast<std::int32_t>(4 * n);
  } else if ((hw & 0xFFE8) == 0xB660) {  // CPSIE / CPSID
    in.changesMask = true;
  } else if (top4 == 0xC) {  // STMIA / LDMIA
    const unsigned n = std::popcount(static_cast<unsigned>(hw & 0xFF));
    in.cycles = 1 + n;
    in.accesses = n;
  }
  return in;
}

Instruction wide(std::uint16_t hw1, std::uint16_t hw2) {
  Instruction in;
  const unsigned rn = hw1 & 0xF;
  const bool onStack = rn == kSpRegister;
  const bool onPc = rn == kPcRegister;
  if ((hw1 & 0xFE40) == 0xE800) {  // LDM / STM (incl. PUSH.W / POP.W)
    const unsigned n = std::popcount(static_cast<unsigned>(hw2));
    in.cycles = 1 + n;
    if (onStack && (hw1 & 0x0020)) in.spChange = (hw1 & 0x0010) ? 4 * n : -4 * static_cast<std::int32_t>(n);
    if (!onStack) in.accesses = n;
  } else if ((hw1 & 0xFE40) == 0xE840) {  // LDRD / STRD / exclusives / TBB
    in.cycles = 3;
    if (!onStack && !onPc) in.accesses = 2;
    if (onStack && (hw1 & 0x0020) && !(hw1 & 0x0100)) {  // pre-indexed, writeback, down
      in.spChange = -static_cast<std::int32_t>((hw2 & 0xFF) * 4);
    }
  } else if ((hw1 & 0xFE00) == 0xF800) {  // single loads and stores, bit 4 = load
    in.cycles = (hw1 & 0x0010) ? 2 : 1;
    if (!onStack && !onPc) in.accesses = 1;
    if (onStack && (hw2 & 0x0F00) == 0x0D00)
      in.spChange = -static_cast<std::int32_t>(hw2 & 0xFF);             // STR Rt,[SP,#-n]!
    if (onStack && (hw2 & 0x0F00) == 0x0B00) in.spChange = hw2 & 0xFF;  // LDR Rt,[SP],#n
  } else if ((hw1 & 0xFFF0) == 0xFB90 || (hw1 & 0xFFF0) == 0xFBB0) {    // SDIV / UDIV
    in.cycles = 7;
  } else if ((hw1 & 0xFBEF) == 0xF1AD && ((hw2 >> 8) & 0xF) == 13) {  // SUB.W SP, SP, #const
    const unsigned imm8 = hw2 & 0xFF;
    const unsigned imm3 = (hw2 >> 12) & 7;
    const unsigned i = (hw1 >> 10) & 1;
    const unsigned code = (i << 4) | (imm3 << 1) | (imm8 >> 7);
    const std::uint32_t value = code < 8 ? imm8 : std::rotr((0x80u | (imm8 & 0x7F)), static_cast<int>(code));
    if (code >= 8 || (code >> 1) == 0) in.spChange = -static_cast<std::int32_t>(value);
  } else if ((hw1 & 0xFBFF) == 0xF2AD && ((hw2 >> 8) & 0xF) == 13) {  // SUBW SP, SP, #imm12
    in.spChange = -static_cast<std::int32_t>(((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF));
  } else if ((hw1 & 0xFFE0) == 0xF380 && (hw2 & 0xD000) == 0x8000) {  // MSR
    in.changesMask = true;
  } else if ((hw1 & 0xFE00) == 0xEC00) {  // FP loads and stores; P = bit 8, U = bit 7, W = bit 5
    const bool pre = hw1 & 0x0100;
    const bool up = hw1 & 0x0080;
    const bool writeback = hw1 & 0x0020;
    if (pre && !writeback) {  // VLDR / VSTR
      in.cycles = 2;
    } else if (pre || up) {  // VLDM / VSTM / VPUSH / VPOP
      const std::int32_t words = hw2 & 0xFF;
      in.cycles = 1 + words;
      if (onStack && writeback) in.spChange = pre ? -4 * words : 4 * words;
    }
  } else if ((hw1 & 0xFFB0) == 0xEE80 && (hw2 & 0x0E50) == 0x0A00) {  // VDIV
    in.cycles = 14;
  } else if ((hw1 & 0xFFBF) == 0xEEB1 && (hw2 & 0x0ED0) == 0x0AC0) {  // VSQRT
    in.cycles = 14;
  }
  return in;
}

// The instructions a reads-only block may hold (see BlockTiming::readsOnly):
// whether `hw` is one, and the registers it may write (bit per register).
bool narrowReadsOnly(std::uint16_t hw, std::uint16_t& written) {
  const unsigned top5 = hw >> 11;
  const std::uint16_t low = static_cast<std::uint16_t>(1u << (hw & 7));
  const std::uint16_t high = static_cast<std::uint16_t>(1u << ((hw >> 8) & 7));
  if (hw < 0x2000) {  // shifts, ADD/SUB register and 3-bit immediate
    written |= low;
    return true;
  }
  if (hw < 0x4000) {  // MOV/CMP/ADD/SUB 8-bit immediate
    if (top5 != 0x05) written |= high;
    return true;
  }
  if ((hw >> 10) == 0x10) {  // data processing on registers; TST, CMP, CMN write none
    const unsigned op = (hw >> 6) & 0xF;
    if (op != 0x8 && op != 0xA && op != 0xB) written |= low;
    return true;
  }
  if (top5 == 0x09) {  // LDR literal
    written |= high;
    return true;
  }
  if ((hw >> 12) == 0x5 || top5 == 0x0D || top5 == 0x0F || top5 == 0x11) {
    written |= low;  // loads; register offset ones only from op 3 (STR/STRH/STRB below)
    return (hw >> 12) != 0x5 || ((hw >> 9) & 7) >= 3;
  }
  if ((hw >> 12) == 0xD) return ((hw >> 8) & 0xF) < 0xE;                // B<cond> (not UDF, SVC)
  if (top5 == 0x1C) return true;                                        // B
  if ((hw & 0xF500) == 0xB100) return true;                             // CBZ / CBNZ
  return (hw & 0xFF00) == 0xBF00 && ((hw & 0xF) != 0 || hw == 0xBF00);  // IT, NOP
}

bool wideReadsOnly(std::uint16_t hw1, std::uint16_t hw2, std::uint16_t& written) {
  const auto reg = [](unsigned n) { return static_cast<std::uint16_t>(n < kPcRegister ? 1u << n : 0); };
  if ((hw1 & 0xFE10) == 0xF810) {  // single loads (not into PC); the base may be written back
    written |= reg(hw2 >> 12) | reg(hw1 & 0xF);
    return (hw2 >> 12) != kPcRegister;
  }
  const bool dataImmediate = (hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) == 0;
  const bool dataRegister =
      (hw1 & 0xFE00) == 0xEA00 || ((hw1 & 0xFF00) == 0xFA00 && (hw2 & 0xF000) == 0xF000);
  if (dataImmediate || dataRegister) {
    written |= reg((hw2 >> 8) & 0xF);
    return true;
  }
  if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0xD000) == 0x8000) return ((hw1 >> 6) & 0xF) < 0xE;  // B<cond>.W
  return (hw1 & 0xF800) == 0xF000 && (hw2 & 0xD000) == 0x9000;                                // B.W
}

}  // namespace

BlockTiming timeBlock(const std::uint16_t* code, std::uint32_t size) {
  BlockTiming block;
  block.size = size;
  std::int32_t sp = 0;
  std::int32_t lowest = 0;
  bool readsOnly = true;
  std::uint16_t written = 0;
  for (std::uint32_t at = 0; at < size / 2;) {
    const bool isWideInstruction = isWide(code[at]) && at + 1 < size / 2;
    const Instruction in = isWideInstruction ? wide(code[at], code[at + 1]) : narrow(code[at]);
    readsOnly = readsOnly && (isWideInstruction ? wideReadsOnly(code[at], code[at + 1], written)
                                                : !isWide(code[at]) && narrowReadsOnly(code[at], written));
    for (unsigned word = 0; word < in.accesses; ++word) {
      block.accessOffsets.push_back(
          static_cast<std::uint16_t>(block.cycles + std::min(word + 1, in.cycles - 1)));
    }
    block.cycles += in.cycles;
    block.instructions += 1;
    block.changesMask = block.changesMask || in.changesMask;
    sp += in.spChange;
    lowest = std::min(lowest, sp);
    at += isWideInstruction ? 2 : 1;
  }
  block.stackDrop = static_cast<std::uint32_t>(-lowest);
  block.readsOnly = readsOnly && size > 0;
  if (block.readsOnly) block.writtenRegisters = written;
  return block;
}

}  // namespace fgsim
