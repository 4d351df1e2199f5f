// The one Thumb decoder of the core: each instruction of a block decoded once
// into what the timing table needs (cycles, stack movement, accesses that may
// reach a peripheral, interrupt masking), whether it may stand in a reads-only
// block, and, for the instructions the interpreter runs, their operation.
// thumb_timing.h and thumb_interpreter.h build their block views from it.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace fgsim {

// True when the halfword starts a 32-bit Thumb-2 instruction.
constexpr bool isWide(std::uint16_t first) { return (first >> 11) >= 0x1D; }

// How many of the instructions after it an IT makes conditional (1 to 4:
// the mask's lowest set bit ends the block); 0 for any other halfword.
constexpr unsigned itLength(std::uint16_t halfword) {
  const unsigned mask = halfword & 0xFu;
  if ((halfword & 0xFF00) != 0xBF00 || mask == 0) return 0;
  return 4 - static_cast<unsigned>(std::countr_zero(mask));
}

// How many instructions, the next one included, the IT state in `xpsr`
// still makes conditional (0: none). ITSTATE[3:0], the mask shifted on after
// each instruction, lies in xPSR[11:10] and [26:25]:
//   xPSR  31      27 26 25 24     16 15      10 9        0
//         | flags  | IT[1:0]| T |  | IT[7:2]  |  ISR     |
constexpr unsigned itStateLength(std::uint32_t xpsr) {
  const auto mask = static_cast<std::uint16_t>(((xpsr >> 8) & 0xCu) | ((xpsr >> 25) & 0x3u));
  return itLength(static_cast<std::uint16_t>(0xBF00u | mask));
}

enum class ThumbOp : std::uint8_t {
  kLoad,    // rd = [rn + imm], `size` bytes, zero-extended
  kStore,   // [rn + imm] = rd, `size` bytes
  kMov,     // rd = imm
  kAdd,     // rd = rn + operand
  kSub,     // rd = rn - operand
  kAnd,     // rd = rn & operand
  kOrr,     // rd = rn | operand
  kEor,     // rd = rn ^ operand
  kBic,     // rd = rn & ~operand
  kMvn,     // rd = ~operand
  kLsl,     // rd = rm << imm
  kLsr,     // rd = rm >> imm (imm 32 gives 0)
  kAsr,     // rd = rm >> imm, arithmetic (imm 32 gives the sign)
  kUbfx,    // rd = (rn >> imm) & mask
  kBranch,  // to `imm` when `cond` holds (14: always)
};

// An instruction the interpreter runs: loads and stores with an immediate
// offset, moves, adds, subtracts, shifts, logic, tests, compares and branches,
// never naming SP, nor PC other than as a branch.
struct ThumbInstruction {
  ThumbOp op;
  std::uint8_t rd = 0;
  std::uint8_t rn = 0;
  std::uint8_t rm = 0;
  bool useRm = false;         // the operand is rm, else imm
  bool setFlags = false;      // S: N and Z, and C/V as the op defines
  bool writesRd = true;       // false for TST, CMP, CMN
  std::int8_t carryOut = -1;  // logic ops: C from the immediate's rotation (0/1), -1 to leave C
  std::uint8_t size = 4;      // memory ops: bytes
  std::uint8_t cond = 14;     // branches
  std::uint32_t imm = 0;      // operand, offset, shift amount, UBFX lsb or branch target
  std::uint32_t mask = 0;     // UBFX: the field's mask after the shift
};

struct DecodedInstruction {
  std::uint32_t halfwords = 1;
  // Timing: most instructions 1 cycle; single loads 2; LDRD/STRD 3; LDM/STM,
  // PUSH/POP 1 + registers; VLDR 2; VDIV/VSQRT 14; UDIV/SDIV 7.
  std::uint32_t cycles = 1;
  std::int32_t spChange = 0;  // bytes added to SP (negative: pushes)
  unsigned accesses = 0;      // words that may reach a peripheral (not relative to PC or SP)
  bool changesMask = false;   // CPS or MSR
  // Only a load, register arithmetic, a compare or a branch: writes no memory
  // and no FP or special register. `written`: the registers it may write (bit
  // n for Rn, n < 15; SP's bit too where it names SP).
  bool readsOnly = false;
  std::uint16_t written = 0;
  std::optional<std::uint32_t> branchTarget;  // a direct conditional or plain branch's (not BL)
  std::optional<ThumbInstruction> interpreted;
};

// ThumbExpandImm_C: the 32-bit value of a 12-bit modified immediate and, for
// a rotated one, the carry it produces (bit 31; -1: C is left alone).
struct Expanded {
  std::uint32_t value;
  std::int8_t carry;
};
std::optional<Expanded> expandImmediate(std::uint32_t imm12);
// The low `bits` bits of `value` as a signed number.
std::uint32_t signExtend(std::uint32_t value, unsigned bits);

// The instruction at `code` (at most `halfwordsLeft` halfwords of the block
// remain) at `address`. A 32-bit instruction cut by the block's end is taken
// as one halfword that is neither reads-only nor interpreted.
DecodedInstruction decodeInstruction(const std::uint16_t* code, std::uint32_t halfwordsLeft,
                                     std::uint32_t address);

}  // namespace fgsim
