/*
 * Runs one pass of a firmware loop, from its head back to its head, without touching the machine's
 * SRAM, and works out how later passes will go. Values carry a mark telling whether they move on
 * by a fixed step per pass; an operation that would break this, or an instruction not handled,
 * ends the run without a proof. Branches that hang on a moving value are noted with the sources of
 * their flags. provePass() packs the result into a PassProof; its alike() recomputes those
 * conditions for a later pass, and passesAlike() counts the passes in a row that go the same way.
 */
#include "core/pass_proof.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/thumb_decoder.h"
#include "core/thumb_interpreter.h"
#include "core/unicorn_cpu.h"

namespace fgsim {

namespace {

constexpr unsigned kSp = 13;
constexpr unsigned kLr = 14;
constexpr unsigned kPc = 15;
constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
constexpr unsigned kCondEq = 0, kCondNe = 1;

// A register's or word's value in the pass run here, and whether it is a
// count: in the pass after, it is `step` further on.
struct Value {
  std::uint32_t v = 0;
  bool counted = false;
};
constexpr Value plainValue(std::uint32_t v) { return Value{v, false}; }

// A shifter result with the carry it puts out, which callers may drop when the instruction leaves
// C alone.
struct Shifted {
  std::uint32_t value;
  bool carry;
};

// Shift_C of the architecture: type 0 LSL, 1 LSR, 2 ASR, 3 ROR, 4 RRX.
Shifted shiftWithCarry(std::uint32_t value, unsigned type, unsigned amount, bool carryIn) {
  if (type == 4) return {(value >> 1) | (carryIn ? 1u << 31 : 0), (value & 1) != 0};
  // No shift hands the incoming carry back, so C looks unchanged to an instruction that stores it.
  if (amount == 0) return {value, carryIn};
  switch (type) {
    case 0:
      // Shifts of 32 and more are answered apart because C++ leaves them undefined. LSL by exactly
      // 32 still carries out bit 0; by 33 the carry is 0 too.
      if (amount >= 32) return {0, amount == 32 && (value & 1)};
      return {value << amount, ((value >> (32 - amount)) & 1) != 0};
    case 1:
      if (amount >= 32) return {0, amount == 32 && (value >> 31)};
      return {value >> amount, ((value >> (amount - 1)) & 1) != 0};
    case 2: {
      const auto s = static_cast<std::int32_t>(value);
      // Every bit becomes the sign, which a shift by 31 already gives.
      if (amount >= 32) return {static_cast<std::uint32_t>(s >> 31), (value >> 31) != 0};
      return {static_cast<std::uint32_t>(s >> amount), ((value >> (amount - 1)) & 1) != 0};
    }
    default: {
      // A rotation by 32 leaves the value as it is but still sets the carry from bit 31, which is
      // why amount 0 was handled before.
      const std::uint32_t r = std::rotr(value, static_cast<int>(amount % 32));
      return {r, (r >> 31) != 0};
    }
  }
}

// The low `bits` bits of `value`, sign- or zero-extended (SXTB, UXTH, ...).
std::uint32_t extended(std::uint32_t value, unsigned bits, bool signedValue) {
  const std::uint32_t field = value & ((1u << bits) - 1);
  return signedValue ? signExtend(field, bits) : field;
}

// DecodeImmShift: the shift an instruction's type and imm5 fields name.
std::pair<unsigned, unsigned> immediateShift(unsigned type, unsigned imm5) {
  // An imm5 of 0 means no shift for LSL only: LSR and ASR read it as 32, and ROR as RRX, returned
  // as type 4 by 1.
  if (type == 0) return {0, imm5};
  if (type == 3)
    return imm5 == 0 ? std::pair<unsigned, unsigned>{4, 1} : std::pair<unsigned, unsigned>{3, imm5};
  return {type, imm5 == 0 ? 32 : imm5};
}

// The flags a condition reads, as N Z C V bits 3..0 of a mask.
unsigned flagsRead(unsigned cond) {
  // Conditions come in opposite pairs (EQ and NE, CS and CC) that read the same flags, so the
  // lowest bit does not matter. GT and LE, for instance, give 0b1101: N, Z and V.
  switch (cond >> 1) {
    case 0:
      return 0b0100;
    case 1:
      return 0b0010;
    case 2:
      return 0b1000;
    case 3:
      return 0b0001;
    case 4:
      return 0b0110;
    case 5:
      return 0b1001;
    case 6:
      return 0b1101;
    default:
      return 0;
  }
}

constexpr std::uint32_t flagBit(unsigned i) { return 1u << (31 - i); }  // i: 0 N, 1 Z, 2 C, 3 V

// Interprets the pass on values marked as counted or plain. A helper that returns false or nothing
// means "no proof" and ends the run, so no helper has to undo what it changed before failing. It
// serves for one run() only, which moves its lists out into the proof.
class PassRun {
 public:
  PassRun(const PassStart& start, const PassCounts& counts) : start_(start), counts_(counts) {
    for (unsigned n = 0; n < r_.size(); ++n) r_[n] = Value{start.r[n], ((counts.registers >> n) & 1) != 0};
    nzcv_ = start.xpsr & 0xF0000000u;
    pc_ = start.head;
  }

  // Steps until the head comes round, then checks that the counts the caller named are just those
  // the pass ends with. The end values are handed over in PassEnd as this pass left them.
  std::optional<PassProof> run() {
    const bool counting = counts_.registers != 0 || !counts_.words.empty();
    // A step without counts, or counts without a step, contradict each other. A counted SP would
    // move the stack frame from pass to pass, and a pass that starts inside an IT block would have
    // its first instructions depend on earlier flags.
    if (itStateLength(start_.xpsr) != 0 || r_[kSp].counted || counting != (counts_.step != 0))
      return std::nullopt;
    for (unsigned executed = 0;; ++executed) {
      // The limit ends a pass that never gets back to its head, such as one caught in an inner
      // loop that runs too long.
      if (executed == kMaxPassInstructions || !step()) return std::nullopt;
      // Tested after a step, since the pass starts at the head. Arriving there inside an IT block
      // is not the same state as the start, so the run goes on.
      if (pc_ == start_.head && it_ == 0) break;
    }
    // Every count must come round again, one step on, and nothing else become one.
    std::uint16_t countedRegisters = 0;
    PassEnd end;
    for (unsigned n = 0; n < r_.size(); ++n) {
      end.r[n] = r_[n].v;
      if (r_[n].counted) countedRegisters |= static_cast<std::uint16_t>(1u << n);
    }
    // (A count the pass does not write is none: it could not have changed.)
    if (countedRegisters != counts_.registers || (counts_.registers & ~writtenRegisters_) != 0)
      return std::nullopt;
    std::vector<std::uint32_t> countedWords;
    // written_ ascends by address, and so does countedWords; the comparison below therefore needs
    // counts_.words in ascending order as well.
    for (const auto& [address, value] : written_) {
      end.words.push_back(PassWord{address, value.v, value.counted});
      if (value.counted) countedWords.push_back(address);
    }
    if (countedWords != counts_.words) return std::nullopt;  // a count not written again is no count
    // Nothing handled here changes more of xPSR than the four flags, so the rest is taken from the
    // start.
    end.xpsr = (start_.xpsr & 0x0FFFFFFFu) | nzcv_;
    end.inputs = std::move(inputs_);
    std::array<std::int16_t, 4> from = from_;
    // Flags left over from a count are visible after the loop, so the end adds a condition of its
    // own: a later pass is alike only when it leaves exactly these flags.
    if (std::any_of(from.begin(), from.end(), [](std::int16_t f) { return f >= 0; }))
      conditions_.push_back(PassProof::Condition{PassProof::Condition::kEndFlags, nzcv_, from});
    return PassProof(counts_.step, std::move(sources_), std::move(conditions_), std::move(end));
  }

 private:
  using Source = PassProof::FlagSource;

  // ---- registers and flags ----
  Value get(unsigned n) const { return n == kPc ? plainValue(pc_ + 4) : r_[n]; }
  // A write to any register but PC (which the branches below make).
  bool set(unsigned n, Value value) {
    // Refusing PC here catches any load, move or sum that would write it by the ordinary way; the
    // instructions allowed to branch set next_ instead.
    if (n == kPc || (n == kSp && value.counted)) return false;
    r_[n] = value;
    writtenRegisters_ |= static_cast<std::uint16_t>(1u << n);
    return true;
  }
  std::int16_t addSource(Source source) {
    sources_.push_back(source);
    return static_cast<std::int16_t>(sources_.size() - 1);
  }
  // N and Z from a result; a counted one gives them from its value.
  void setNZ(Value result) {
    nzcv_ = (nzcv_ & ~(kN | kZ)) | (result.v & kN) | (result.v == 0 ? kZ : 0);
    const std::int16_t from =
        result.counted ? addSource(Source{Source::Kind::kValue, true, result.v, 0}) : -1;
    from_[0] = from_[1] = from;
  }
  void setCarry(bool carry) {
    nzcv_ = (nzcv_ & ~kC) | (carry ? kC : 0);
    // The carry now comes from plain values, so an older counted source must not be consulted for
    // it.
    from_[2] = -1;
  }
  bool carry() const { return (nzcv_ & kC) != 0; }
  bool carryCounted() const { return from_[2] >= 0; }

  // x + y + carry (ADD, ADC, SUB as x + ~y + 1, ...) with its flags when
  // `flags`. A count may be added to or have a plain value taken from it:
  // the result is then a count. Anything else with a count is no proof.
  std::optional<Value> addWithCarry(Value x, Value y, bool subtract, bool withCarry, bool flags) {
    // Two counts added would move by two steps a pass, and their difference not at all; neither
    // fits the single mark of a Value.
    if (x.counted && y.counted) return std::nullopt;
    // A flag source holds a count and one operand but no carry, so a sum of a count with carry
    // could not be recomputed later. A carry that itself hangs on a count may differ in the next
    // pass.
    if ((x.counted || y.counted) && withCarry) return std::nullopt;
    if (withCarry && carryCounted()) return std::nullopt;
    const bool carryIn = withCarry ? carry() : subtract;
    const std::uint32_t yy = subtract ? ~y.v : y.v;
    // The sum is taken in 64 bits so that bit 32 is the carry. 5 - 3 becomes 5 + 0xFFFFFFFC + 1 =
    // 0x100000002: the value is 2 and C is set, meaning no borrow.
    const std::uint64_t wide = std::uint64_t{x.v} + yy + (carryIn ? 1 : 0);
    const auto value = static_cast<std::uint32_t>(wide);
    if (flags) {
      nzcv_ = (value & kN) | (value == 0 ? kZ : 0) | ((wide >> 32) ? kC : 0) |
              ((((x.v ^ value) & (yy ^ value)) >> 31) ? kV : 0);
      std::int16_t from = -1;
      if (x.counted || y.counted)
        from = addSource(Source{subtract ? Source::Kind::kSubtract : Source::Kind::kAdd, x.counted,
                                x.counted ? x.v : y.v, x.counted ? y.v : x.v});
      // A plain result fills in -1 and so clears the sources an earlier counted operation left.
      from_.fill(from);
    }
    return Value{value, x.counted || y.counted};
  }
  // An arithmetic result that is stored: a count taken from something is no count.
  bool storeSum(unsigned rd, Value x, Value y, bool subtract, bool withCarry, bool flags) {
    // Plain minus count would move by one step the wrong way. compare() allows it, as no value is
    // kept and the flags can be recomputed.
    if (subtract && y.counted) return false;
    const std::optional<Value> sum = addWithCarry(x, y, subtract, withCarry, flags);
    return sum && set(rd, *sum);
  }
  bool compare(Value x, Value y, bool subtract) {
    return addWithCarry(x, y, subtract, false, true).has_value();
  }
  // AND, ORR, ... on plain values, their flags from the result and the shifter's carry.
  bool storeLogic(unsigned rd, std::uint32_t value, bool flags, std::optional<bool> carryOut,
                  bool write = true) {
    if (flags) {
      setNZ(plainValue(value));
      if (carryOut) setCarry(*carryOut);
    }
    return !write || set(rd, plainValue(value));
  }

  // The condition `cond` now, noted when it reads counted flags. In an IT
  // block counted flags are no proof.
  std::optional<bool> condition(unsigned cond, bool inIt) {
    const bool holds = conditionHolds(cond, nzcv_);
    const unsigned read = flagsRead(cond);
    bool counted = false;
    for (unsigned i = 0; i < 4; ++i) counted = counted || (((read >> (3 - i)) & 1) && from_[i] >= 0);
    if (!counted) return holds;
    if (inIt) return std::nullopt;
    std::array<std::int16_t, 4> from{-1, -1, -1, -1};
    // Flags the condition does not read stay at -1: their bits cannot alter the outcome, whatever
    // their source.
    for (unsigned i = 0; i < 4; ++i)
      if ((read >> (3 - i)) & 1) from[i] = from_[i];
    conditions_.push_back(PassProof::Condition{cond, nzcv_, from});
    return holds;
  }

  // ---- memory: flash and SRAM, aligned ----
  static bool inSram(std::uint32_t address, unsigned size) {
    // Subtracting on both sides keeps an address near the top of the address space from wrapping
    // into range.
    return address >= kSramBase && address - kSramBase <= kSramSize - size;
  }
  // The pointer is good until the next write(), which may move the vector's entries.
  const Value* writtenAt(std::uint32_t word) const {
    const auto it = std::lower_bound(written_.begin(), written_.end(), word,
                                     [](const auto& entry, std::uint32_t w) { return entry.first < w; });
    return it != written_.end() && it->first == word ? &it->second : nullptr;
  }
  // Inserting in place keeps one entry per word and the ascending order that the searches and
  // run() depend on.
  void write(std::uint32_t word, Value value) {
    const auto it = std::lower_bound(written_.begin(), written_.end(), word,
                                     [](const auto& entry, std::uint32_t w) { return entry.first < w; });
    if (it != written_.end() && it->first == word) {
      it->second = value;
    } else {
      written_.insert(it, {word, value});
    }
  }
  bool startCounted(std::uint32_t word) const {
    return std::binary_search(counts_.words.begin(), counts_.words.end(), word);
  }
  // A word as the pass has it now; one it has not written is an input.
  Value wordAt(std::uint32_t word) {
    if (const Value* value = writtenAt(word)) return *value;
    std::uint32_t v = 0;
    std::memcpy(&v, start_.sram + (word - kSramBase), 4);
    const Value value{v, startCounted(word)};
    const auto it =
        std::lower_bound(inputs_.begin(), inputs_.end(), word,
                         [](const PassWord& input, std::uint32_t w) { return input.address < w; });
    if (it == inputs_.end() || it->address != word) inputs_.insert(it, PassWord{word, v, value.counted});
    return value;
  }
  std::optional<Value> load(std::uint32_t address, unsigned size, bool signedLoad = false) {
    if (address % size != 0) return std::nullopt;
    std::uint32_t v = 0;
    if (inSram(address, size)) {
      const Value word = wordAt(address & ~3u);
      if (word.counted) {
        // Part of a counted word does not move by the step: the low byte of 0xFF wraps to 0, and
        // the upper bytes move only on a carry.
        if (size != 4) return std::nullopt;
        return word;
      }
      // SRAM is little-endian, so a halfword at an address ending in 2 is found by shifting right
      // by 16. What lies above it is masked off further down.
      v = word.v >> (8 * (address & 3));
    } else if (address < kFlashSize && kFlashSize - address >= size) {
      if (!start_.readFlash(address, &v, size)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (size < 4) {
      v &= (1u << (8 * size)) - 1;
      if (signedLoad) v = signExtend(v, 8 * size);
    }
    return plainValue(v);
  }
  bool store(std::uint32_t address, unsigned size, Value value) {
    if (address % size != 0 || !inSram(address, size)) return false;
    const std::uint32_t word = address & ~3u;
    // A full word replaces what was there without reading it, so it does not become an input.
    if (size == 4) {
      write(word, value);
      return true;
    }
    // A byte or halfword store keeps the rest of the word and therefore reads it, which makes it
    // an input if the pass had not written it. A byte at an address ending in 1 uses shift 8 and
    // mask 0xFF00.
    const Value old = wordAt(word);
    if (value.counted || old.counted) return false;
    const unsigned shift = 8 * (address & 3);
    const std::uint32_t mask = ((1u << (8 * size)) - 1) << shift;
    write(word, plainValue((old.v & ~mask) | ((value.v << shift) & mask)));
    return true;
  }
  // The address an access names: its base and index must be plain.
  static std::optional<std::uint32_t> plainAddress(Value base, std::uint32_t offset) {
    // A moving base would touch another address each pass, while the inputs and written words are
    // lists of fixed addresses.
    if (base.counted) return std::nullopt;
    return base.v + offset;
  }
  bool loadInto(unsigned rt, std::optional<std::uint32_t> address, unsigned size, bool signedLoad = false) {
    if (!address || rt == kPc) return false;
    const std::optional<Value> value = load(*address, size, signedLoad);
    return value && set(rt, *value);
  }
  // The value may be counted: this is how a loop counter kept in SRAM stays a count.
  bool storeFrom(unsigned rt, std::optional<std::uint32_t> address, unsigned size) {
    if (!address || rt == kPc) return false;
    return store(*address, size, get(rt));
  }
  // LDM/STM/PUSH/POP: the registers of `list` from the lowest, at `first` on.
  // A load into PC returns (to a Thumb address).
  bool multiple(bool loads, std::uint32_t first, std::uint32_t list) {
    if (list == 0) return false;  // unpredictable
    std::uint32_t address = first;
    for (unsigned n = 0; n < 16; ++n) {
      if (!((list >> n) & 1)) continue;
      if (loads) {
        const std::optional<Value> value = load(address, 4);
        if (!value) return false;
        if (n == kPc) {
          if (!branchExchange(*value)) return false;
        } else if (!set(n, *value)) {
          return false;
        }
      } else {
        if (n == kPc || !store(address, 4, get(n))) return false;
      }
      address += 4;
    }
    return true;
  }
  bool branchExchange(Value target) {
    // Bit 0 must be set, as it selects Thumb state and this core has no other. A counted target
    // would lead somewhere else in each pass.
    if (target.counted || !(target.v & 1)) return false;
    next_ = target.v & ~1u;
    return true;
  }

  // ---- instructions ----
  bool step() {
    std::uint16_t code[2] = {0, 0};
    // Code is fetched from flash alone, so no store of the pass can change the instructions being
    // proven. The bound leaves room for the second halfword.
    if (pc_ >= kFlashSize - 4 || !start_.readFlash(pc_, code, 2)) return false;
    const bool wide = isWide(code[0]);
    if (wide && !start_.readFlash(pc_ + 2, &code[1], 2)) return false;
    next_ = pc_ + (wide ? 4 : 2);
    const bool inIt = (it_ & 0xF) != 0;
    bool execute = true;
    if (inIt) {
      const std::optional<bool> holds = condition(it_ >> 4, true);
      if (!holds) return false;
      execute = *holds;
    }
    const unsigned itBefore = it_;
    if (execute && !(wide ? wideInstruction(code[0], code[1], inIt) : narrowInstruction(code[0], inIt)))
      return false;
    // Moves ITSTATE on by one instruction, but not after the IT instruction itself, for which
    // itBefore is 0. ITE EQ starts as 0x0C (EQ), becomes 0x18 (NE) and then 0.
    if (itBefore != 0 && it_ == itBefore) it_ = (it_ & 7) == 0 ? 0 : (it_ & 0xE0) | ((it_ << 1) & 0x1F);
    pc_ = next_;
    return true;
  }

  bool narrowInstruction(std::uint16_t hw, bool inIt) {
    const bool flags = !inIt;  // 16-bit data processing sets the flags outside IT blocks only
    const unsigned lo0 = hw & 7, lo3 = (hw >> 3) & 7, lo6 = (hw >> 6) & 7, lo8 = (hw >> 8) & 7;
    switch (hw >> 11) {
      case 0x00:
      case 0x01:
      case 0x02: {  // LSL, LSR, ASR (imm); LSL #0 is MOVS
        const auto [type, amount] = immediateShift(hw >> 11, (hw >> 6) & 31);
        const Value rm = get(lo3);
        // LSLS with amount 0 is a register move, the one form here through which a count passes
        // unharmed.
        if (type == 0 && amount == 0) {
          if (flags) setNZ(rm);
          return set(lo0, rm);
        }
        if (rm.counted) return false;
        const Shifted s = shiftWithCarry(rm.v, type, amount, carry());
        return storeLogic(lo0, s.value, flags, s.carry);
      }
      case 0x03: {  // ADD/SUB register or 3-bit immediate
        const Value operand = (hw & 0x400) ? plainValue(lo6) : get(lo6);
        return storeSum(lo0, get(lo3), operand, (hw & 0x200) != 0, false, flags);
      }
      case 0x04:  // MOVS imm8
        return storeLogic(lo8, hw & 0xFF, flags, std::nullopt);
      case 0x05:  // CMP imm8
        return compare(get(lo8), plainValue(hw & 0xFF), true);
      case 0x06:
      case 0x07:  // ADDS/SUBS imm8
        return storeSum(lo8, get(lo8), plainValue(hw & 0xFF), (hw >> 11) == 0x07, false, flags);
      case 0x08:
        return (hw & 0x400) ? specialData(hw) : dataProcessing(hw, flags);
      case 0x09:  // LDR literal
        // The literal's base is PC rounded down to a word: at 0x102 it is 0x106 & ~3 = 0x104.
        return loadInto(lo8, ((pc_ + 4) & ~3u) + 4 * (hw & 0xFF), 4);
      case 0x0A:
      case 0x0B: {  // load/store, register offset
        // STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
        static constexpr struct {
          bool load;
          unsigned size;
          bool signedLoad;
        } kForms[8] = {{false, 4, false}, {false, 2, false}, {false, 1, false}, {true, 1, true},
                       {true, 4, false},  {true, 2, false},  {true, 1, false},  {true, 2, true}};
        const auto& form = kForms[(hw >> 9) & 7];
        const Value rn = get(lo3), rm = get(lo6);
        const std::optional<std::uint32_t> address = rm.counted ? std::nullopt : plainAddress(rn, rm.v);
        return form.load ? loadInto(lo0, address, form.size, form.signedLoad)
                         : storeFrom(lo0, address, form.size);
      }
      case 0x0C:
      case 0x0D:
      case 0x0E:
      case 0x0F:
      case 0x10:
      case 0x11: {  // load/store, immediate offset
        const unsigned kind = hw >> 11;
        // The five opcode bits run in pairs of store and load: STR and LDR, STRB and LDRB, STRH
        // and LDRH. The offset field counts in units of the access size.
        const unsigned size = kind >= 0x10 ? 2 : kind >= 0x0E ? 1 : 4;
        const std::optional<std::uint32_t> address = plainAddress(get(lo3), size * ((hw >> 6) & 31));
        return (kind & 1) ? loadInto(lo0, address, size) : storeFrom(lo0, address, size);
      }
      case 0x12:
      case 0x13: {  // STR/LDR SP-relative
        const std::optional<std::uint32_t> address = plainAddress(get(kSp), 4 * (hw & 0xFF));
        return (hw & 0x800) ? loadInto(lo8, address, 4) : storeFrom(lo8, address, 4);
      }
      case 0x14:  // ADR
        return set(lo8, plainValue(((pc_ + 4) & ~3u) + 4 * (hw & 0xFF)));
      case 0x15:  // ADD rd, SP, imm8
        return storeSum(lo8, get(kSp), plainValue(4 * (hw & 0xFF)), false, false, false);
      case 0x16:
      case 0x17:
        return miscellaneous(hw, inIt);
      case 0x18:
      case 0x19: {  // STMIA/LDMIA rn!
        const Value rn = get(lo8);
        const std::uint32_t list = hw & 0xFF;
        const bool loads = (hw & 0x800) != 0;
        // STMIA with its own base in the list is refused, wherever the base stands in it. For
        // LDMIA the base then holds the loaded word and gets no write-back.
        if (rn.counted || (!loads && ((list >> lo8) & 1)) || !multiple(loads, rn.v, list)) return false;
        if (loads && ((list >> lo8) & 1)) return true;  // the loaded value stays
        return set(lo8, plainValue(rn.v + 4 * static_cast<std::uint32_t>(std::popcount(list))));
      }
      case 0x1A:
      case 0x1B: {  // B<cond>, UDF, SVC
        const unsigned cond = (hw >> 8) & 0xF;
        // Condition 14 is UDF and 15 is SVC; both leave the pass by an exception.
        if (cond >= 14 || inIt) return false;
        const std::optional<bool> holds = condition(cond, false);
        if (!holds) return false;
        // The offset counts from PC, which is 4 ahead: 0xD1FE has field 0xFE, giving 0x1FC or -4
        // in nine bits, a branch to itself.
        if (*holds) next_ = pc_ + 4 + signExtend((hw & 0xFF) << 1, 9);
        return true;
      }
      case 0x1C:  // B
        next_ = pc_ + 4 + signExtend((hw & 0x7FF) << 1, 12);
        return true;
      default:
        return false;
    }
  }

  // Handles first the operations whose helpers judge counts themselves; below them, an operand
  // that is a count ends the proof.
  bool dataProcessing(std::uint16_t hw, bool flags) {
    const unsigned rdn = hw & 7;
    const Value a = get(rdn), b = get((hw >> 3) & 7);
    const unsigned op = (hw >> 6) & 0xF;
    switch (op) {
      case 0x5:  // ADC
      case 0x6:  // SBC
        return storeSum(rdn, a, b, op == 0x6, true, flags);
      case 0x9:  // RSB #0 (NEG)
        return storeSum(rdn, plainValue(0), b, true, false, flags);
      case 0xA:  // CMP
      case 0xB:  // CMN
        return compare(a, b, op == 0xA);
      default:
        break;
    }
    if (a.counted || b.counted) return false;
    switch (op) {
      case 0x0:
        return storeLogic(rdn, a.v & b.v, flags, std::nullopt);
      case 0x1:
        return storeLogic(rdn, a.v ^ b.v, flags, std::nullopt);
      case 0x2:
      case 0x3:
      case 0x4:
      case 0x7: {  // shifts by register
        const unsigned type = op == 0x2 ? 0 : op == 0x3 ? 1 : op == 0x4 ? 2 : 3;
        // The low byte of the register is the amount, so 32 to 255 do occur and shiftWithCarry()
        // has to answer them. Amount 0 leaves C alone.
        const unsigned amount = b.v & 0xFF;
        const Shifted s = shiftWithCarry(a.v, type, amount, carry());
        return storeLogic(rdn, s.value, flags, amount == 0 ? std::nullopt : std::optional<bool>(s.carry));
      }
      case 0x8:  // TST
        return storeLogic(rdn, a.v & b.v, true, std::nullopt, false);
      case 0xC:
        return storeLogic(rdn, a.v | b.v, flags, std::nullopt);
      case 0xD:
        return storeLogic(rdn, a.v * b.v, flags, std::nullopt);
      case 0xE:
        return storeLogic(rdn, a.v & ~b.v, flags, std::nullopt);
      default:  // MVN
        return storeLogic(rdn, ~b.v, flags, std::nullopt);
    }
  }

  // ADD/CMP/MOV on any register, BX, BLX.
  bool specialData(std::uint16_t hw) {
    const unsigned rd = (hw & 7) | ((hw >> 4) & 8);
    const unsigned rm = (hw >> 3) & 0xF;
    switch ((hw >> 8) & 3) {
      case 0:  // ADD (no flags)
        return rd != kPc && storeSum(rd, get(rd), get(rm), false, false, false);
      case 1:
        return compare(get(rd), get(rm), true);
      case 2:  // MOV
        // A copy of a count is a count too. A move into PC fails in set().
        return set(rd, get(rm));
      default: {
        // Read before LR is written, so that BLX LR jumps to the old value. The return address is
        // the next halfword with the Thumb bit set.
        const Value target = get(rm);
        if (hw & 0x80) {  // BLX
          if (rm == kPc || !branchExchange(target)) return false;
          return set(kLr, plainValue(pc_ + 2 + 1));
        }
        return branchExchange(target);
      }
    }
  }

  bool miscellaneous(std::uint16_t hw, bool inIt) {
    const unsigned lo0 = hw & 7, lo3 = (hw >> 3) & 7;
    if ((hw & 0xFF00) == 0xB000) {  // ADD/SUB SP, imm7
      const Value sp = get(kSp);
      return storeSum(kSp, sp, plainValue(4 * (hw & 0x7F)), (hw & 0x80) != 0, false, false);
    }
    if ((hw & 0xF500) == 0xB100) {  // CBZ, CBNZ
      if (inIt) return false;
      const Value rn = get(lo0);
      const bool zero = rn.v == 0;
      // CBZ and CBNZ read a register, not the flags, so a counted one is noted as an EQ condition
      // on an imagined Z flag that is set when the count is 0. nzcv_ and from_ stay as they are.
      if (rn.counted) {
        std::array<std::int16_t, 4> from{-1, -1, -1, -1};
        from[1] = addSource(Source{Source::Kind::kValue, true, rn.v, 0});
        conditions_.push_back(PassProof::Condition{kCondEq, zero ? kZ : 0, from});
      }
      // Bit 11 marks CBNZ, so the branch is taken when zero differs from it. Bit 9 becomes offset
      // bit 6 and bits 7 to 3 become bits 5 to 1: 0 to 126 bytes, always forward.
      if (zero != ((hw & 0x800) != 0)) next_ = pc_ + 4 + ((hw & 0x200) >> 3) + ((hw >> 2) & 0x3E);
      return true;
    }
    if ((hw & 0xFF00) == 0xB200) {  // SXTH, SXTB, UXTH, UXTB
      const Value rm = get(lo3);
      if (rm.counted) return false;
      const unsigned op = (hw >> 6) & 3;  // SXTH SXTB UXTH UXTB
      return set(lo0, plainValue(extended(rm.v, op & 1 ? 8 : 16, op < 2)));
    }
    if ((hw & 0xFE00) == 0xB400) {  // PUSH
      const std::uint32_t list = (hw & 0xFF) | ((hw & 0x100) ? 1u << kLr : 0);
      const Value sp = get(kSp);
      const std::uint32_t first = sp.v - 4 * static_cast<std::uint32_t>(std::popcount(list));
      // SP moves only after the stores, which run upwards from the new lowest address. An empty
      // list fails in multiple().
      return multiple(false, first, list) && set(kSp, plainValue(first));
    }
    if ((hw & 0xFE00) == 0xBC00) {  // POP
      const std::uint32_t list = (hw & 0xFF) | ((hw & 0x100) ? 1u << kPc : 0);
      const Value sp = get(kSp);
      if (!multiple(true, sp.v, list)) return false;
      return set(kSp, plainValue(sp.v + 4 * static_cast<std::uint32_t>(std::popcount(list))));
    }
    if ((hw & 0xFF00) == 0xBF00) {
      if ((hw & 0xF) != 0) {  // IT
        if (inIt) return false;
        // Base condition and mask as encoded; step() begins to consume them with the next
        // instruction.
        it_ = hw & 0xFF;
        return true;
      }
      return hw == 0xBF00;  // NOP (not YIELD, WFE, WFI, SEV)
    }
    return false;
  }

  // Tests the encoding classes one after another. rn, rd and rt are cut out in advance but mean
  // something only in the forms that have these fields. What matches none, floating point
  // included, is no proof.
  bool wideInstruction(std::uint16_t hw1, std::uint16_t hw2, bool inIt) {
    const unsigned rn = hw1 & 0xF;
    const unsigned rd = (hw2 >> 8) & 0xF;
    const unsigned rt = (hw2 >> 12) & 0xF;
    if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000) != 0) return branches(hw1, hw2, inIt);
    if ((hw1 & 0xFA00) == 0xF000 && (hw2 & 0x8000) == 0) {  // data processing, modified immediate
      const std::uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
      const std::optional<Expanded> imm = expandImmediate(imm12);
      if (!imm) return false;
      // A negative carry means that expanding the immediate produced none, so a logical operation
      // leaves C as it was.
      return dataWide((hw1 >> 5) & 0xF, (hw1 >> 4) & 1, rn, rd, plainValue(imm->value),
                      imm->carry < 0 ? std::nullopt : std::optional<bool>(imm->carry != 0));
    }
    if ((hw1 & 0xFA00) == 0xF200 && (hw2 & 0x8000) == 0) return plainImmediate(hw1, hw2);
    if ((hw1 & 0xFE00) == 0xEA00 && (hw2 & 0x8000) == 0) {  // data processing, shifted register
      if ((hw2 & 0xF) >= kSp) return false;
      const Value rm = get(hw2 & 0xF);
      const auto [type, amount] = immediateShift((hw2 >> 4) & 3, ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3));
      const bool unshifted = type == 0 && amount == 0;
      // An unshifted count may go on to dataWide(), which decides whether the operation keeps it.
      // RRX moves C into bit 31 of the value, so C must not come from a count.
      if ((rm.counted && !unshifted) || (type == 4 && carryCounted())) return false;
      const Shifted s = shiftWithCarry(rm.v, type, amount, carry());
      return dataWide((hw1 >> 5) & 0xF, (hw1 >> 4) & 1, rn, rd, Value{s.value, rm.counted},
                      unshifted ? std::nullopt : std::optional<bool>(s.carry));
    }
    if ((hw1 & 0xFF80) == 0xFA00 && (hw2 & 0xF0F0) == 0xF000) {  // LSL/LSR/ASR/ROR by register
      const Value a = get(rn), b = get(hw2 & 0xF);
      if (a.counted || b.counted) return false;
      const unsigned type = (hw1 >> 5) & 3;
      const unsigned amount = b.v & 0xFF;
      const Shifted s = shiftWithCarry(a.v, type, amount, carry());
      return storeLogic(rd, s.value, (hw1 >> 4) & 1,
                        amount == 0 ? std::nullopt : std::optional<bool>(s.carry));
    }
    if ((hw1 & 0xFF80) == 0xFA00 && rn == 0xF && (hw2 & 0xF0C0) == 0xF080) {  // SXTH UXTH SXTB UXTB
      const Value rm = get(hw2 & 0xF);
      const unsigned op = (hw1 >> 4) & 7;  // 0 SXTH, 1 UXTH, 4 SXTB, 5 UXTB
      if (rm.counted || (op != 0 && op != 1 && op != 4 && op != 5)) return false;
      // The rotation comes before the cut: UXTB of 0x00AB0000 with rotation 2 turns right by 16
      // and gives 0xAB.
      const std::uint32_t v = std::rotr(rm.v, static_cast<int>(8 * ((hw2 >> 4) & 3)));
      return set(rd, plainValue(extended(v, op & 4 ? 8 : 16, (op & 1) == 0)));
    }
    if ((hw1 & 0xFFF0) == 0xFB00 && (hw2 & 0xE0) == 0) {  // MUL, MLA, MLS
      const Value a = get(rn), b = get(hw2 & 0xF);
      const unsigned ra = rt;
      // Register 15 as the accumulator marks plain MUL, which then adds 0.
      const Value acc = ra == kPc ? plainValue(0) : get(ra);
      if (a.counted || b.counted || acc.counted || ((hw2 & 0x10) && ra == kPc)) return false;
      const std::uint32_t product = a.v * b.v;
      return set(rd, plainValue((hw2 & 0x10) ? acc.v - product : acc.v + product));
    }
    if (((hw1 & 0xFFF0) == 0xFBB0 || (hw1 & 0xFFF0) == 0xFB90) && (hw2 & 0xF0F0) == 0xF0F0) {  // UDIV, SDIV
      const Value a = get(rn), b = get(hw2 & 0xF);
      if (a.counted || b.counted) return false;
      std::uint32_t q = 0;
      // Division by zero yields 0, as the CPU gives while its divide-by-zero trap is off. The most
      // negative number divided by -1 overflows, which C++ leaves undefined, so its result, the
      // dividend itself, is set by hand.
      if (b.v != 0) {
        if ((hw1 & 0xFFF0) == 0xFBB0) {
          q = a.v / b.v;
        } else if (!(a.v == 0x80000000u && b.v == 0xFFFFFFFFu)) {
          q = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.v) / static_cast<std::int32_t>(b.v));
        } else {
          q = a.v;
        }
      }
      return set(rd, plainValue(q));
    }
    if ((hw1 & 0xFE00) == 0xF800) return singleWide(hw1, hw2);
    if ((hw1 & 0xFE40) == 0xE840 && (hw1 & 0x0120) != 0) {  // LDRD/STRD immediate
      const bool up = (hw1 & 0x80) != 0, index = (hw1 & 0x100) != 0, back = (hw1 & 0x20) != 0;
      const bool loads = (hw1 & 0x10) != 0;
      const unsigned rt2 = rd;
      const std::uint32_t imm = 4 * (hw2 & 0xFF);
      const Value base = rn == kPc ? plainValue((pc_ + 4) & ~3u) : get(rn);
      if (base.counted || rt == kPc || rt2 == kPc || (rn == kPc && (back || !loads))) return false;
      const std::uint32_t offsetAddress = up ? base.v + imm : base.v - imm;
      const std::uint32_t address = index ? offsetAddress : base.v;
      if (loads) {
        // Both words are read before either register is set, so a failed second load is found
        // first and a base that is also a target does no harm.
        const std::optional<Value> first = load(address, 4), second = load(address + 4, 4);
        if (!first || !second || !set(rt, *first) || !set(rt2, *second)) return false;
      } else if (!store(address, 4, get(rt)) || !store(address + 4, 4, get(rt2))) {
        return false;
      }
      return !back || set(rn, plainValue(offsetAddress));
    }
    if ((hw1 & 0xFFC0) == 0xE880 || (hw1 & 0xFFC0) == 0xE900) {  // LDM/STM IA, DB (PUSH.W/POP.W)
      const Value base = get(rn);
      const std::uint32_t list = hw2;
      const bool loads = (hw1 & 0x10) != 0, back = (hw1 & 0x20) != 0;
      const auto bytes = 4 * static_cast<std::uint32_t>(std::popcount(list));
      // The forms the architecture leaves unpredictable are refused too.
      if (base.counted || rn == kPc || (list & (1u << kSp)) || (!loads && (list & (1u << kPc))) ||
          std::popcount(list) < 2 || (back && ((list >> rn) & 1)) ||
          (loads && (list & (1u << kPc)) && (list & (1u << kLr))))
        return false;
      // The DB forms also store upwards, beginning `bytes` below the base, and write back that
      // same lowest address.
      const bool decrement = (hw1 & 0xFFC0) == 0xE900;
      const std::uint32_t first = decrement ? base.v - bytes : base.v;
      if (!multiple(loads, first, list)) return false;
      if (!back || (loads && ((list >> rn) & 1))) return true;
      return set(rn, plainValue(decrement ? base.v - bytes : base.v + bytes));
    }
    if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) {  // TBB, TBH
      const Value base = get(rn), index = get(hw2 & 0xF);
      if (base.counted || index.counted || inIt) return false;
      const bool half = (hw2 & 0x10) != 0;
      const std::optional<Value> entry = load(base.v + (half ? 2 * index.v : index.v), half ? 2 : 1);
      if (!entry) return false;
      // Entries count halfwords from PC: an entry of 3 jumps to pc_ + 10. A table in SRAM becomes
      // an input like any other word read.
      next_ = pc_ + 4 + 2 * entry->v;
      return true;
    }
    if ((hw1 & 0xFFF0) == 0xFAB0 && (hw2 & 0xF0F0) == 0xF080) {  // CLZ
      const Value rm = get(hw2 & 0xF);
      return !rm.counted && set(rd, plainValue(static_cast<std::uint32_t>(std::countl_zero(rm.v))));
    }
    return false;
  }

  // B.W, B<cond>.W, BL and the barriers.
  bool branches(std::uint16_t hw1, std::uint16_t hw2, bool inIt) {
    const std::uint32_t s = (hw1 >> 10) & 1, j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    const std::uint32_t imm11 = hw2 & 0x7FF;
    if ((hw2 & 0x5000) == 0x0000) {  // B<cond>.W, or the control space
      const unsigned cond = (hw1 >> 6) & 0xF;
      if (cond >= 14)
        return hw1 == 0xF3BF && (hw2 & 0xFF00) == 0x8F00 && ((hw2 >> 4) & 0xF) >= 4 &&
               ((hw2 >> 4) & 0xF) <= 6;  // DSB, DMB, ISB
      if (inIt) return false;
      const std::optional<bool> holds = condition(cond, false);
      if (!holds) return false;
      if (*holds)
        next_ = pc_ + 4 + signExtend(s << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3Fu) << 12 | imm11 << 1, 21);
      return true;
    }
    // J1 and J2 are stored combined with the sign: with S 0, two ones decode to I1 and I2 of 0, a
    // short forward branch.
    const std::uint32_t i1 = (j1 ^ s) ^ 1, i2 = (j2 ^ s) ^ 1;
    const std::uint32_t target =
        pc_ + 4 + signExtend(s << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FFu) << 12 | imm11 << 1, 25);
    if ((hw2 & 0x5000) == 0x1000) {  // B.W
      next_ = target;
      return true;
    }
    if ((hw2 & 0x5000) == 0x5000) {  // BL
      next_ = target;
      return set(kLr, plainValue(pc_ + 4 + 1));
    }
    return false;
  }

  // AND ... RSB of a wide data-processing instruction; rd 15 with S: the test forms.
  bool dataWide(unsigned op, bool flags, unsigned rn, unsigned rd, Value operand,
                std::optional<bool> carryOut) {
    const bool test = rd == kPc && flags;
    // PC as rn names MOV and MVN only; SP as rd is for ADD and SUB (the rest is unpredictable).
    if ((rn == kPc && op != 0x2 && op != 0x3) || (rd == kSp && op != 0x8 && op != 0xD)) return false;
    // With rn 15 there is no first operand; 0 makes ORR give the operand itself, which is MOV.
    const Value a = rn == kPc ? plainValue(0) : get(rn);
    switch (op) {
      case 0x8:  // ADD, CMN
        if (rn == kPc) return false;
        return test ? compare(a, operand, false) : storeSum(rd, a, operand, false, false, flags);
      case 0xA:
      case 0xB:  // ADC, SBC
        return !test && rn != kPc && storeSum(rd, a, operand, op == 0xB, true, flags);
      case 0xD:  // SUB, CMP
        if (rn == kPc) return false;
        return test ? compare(a, operand, true) : storeSum(rd, a, operand, true, false, flags);
      case 0xE:  // RSB
        // RSB swaps the operands, so a count in rn ends up being subtracted and storeSum() refuses
        // it.
        return !test && rn != kPc && storeSum(rd, operand, a, true, false, flags);
      case 0x2:  // ORR; MOV with rn 15
        // MOV.W of a count keeps it a count; an ORR with a real first operand falls to the plain
        // case below.
        if (rn == kPc && operand.counted) {
          if (flags) setNZ(operand);
          return set(rd, operand);
        }
        break;
      default:
        break;
    }
    if (a.counted || operand.counted) return false;
    std::uint32_t value = 0;
    switch (op) {
      case 0x0:
        value = a.v & operand.v;
        break;
      case 0x1:
        value = a.v & ~operand.v;
        break;
      case 0x2:
        value = a.v | operand.v;
        break;
      case 0x3:
        value = rn == kPc ? ~operand.v : a.v | ~operand.v;
        break;
      case 0x4:
        value = a.v ^ operand.v;
        break;
      default:
        return false;
    }
    // Only AND and EOR have a form that just tests (TST, TEQ).
    if (test && op != 0x0 && op != 0x4) return false;
    return storeLogic(rd, value, flags, carryOut, !test);
  }

  // ADDW, SUBW, ADR, MOVW, MOVT, UBFX, SBFX.
  bool plainImmediate(std::uint16_t hw1, std::uint16_t hw2) {
    const unsigned rn = hw1 & 0xF, rd = (hw2 >> 8) & 0xF;
    const std::uint32_t imm12 = ((hw1 >> 10) & 1) << 11 | ((hw2 >> 12) & 7) << 8 | (hw2 & 0xFF);
    const unsigned lsb = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3);
    const unsigned width = (hw2 & 0x1F) + 1;
    switch ((hw1 >> 4) & 0x1F) {
      case 0x00:    // ADDW, ADR
      case 0x0A: {  // SUBW, ADR
        const bool subtract = ((hw1 >> 4) & 0x1F) == 0x0A;
        const Value base = rn == kPc ? plainValue((pc_ + 4) & ~3u) : get(rn);
        return storeSum(rd, base, plainValue(imm12), subtract, false, false);
      }
      case 0x04:  // MOVW
        return rd != kSp && set(rd, plainValue((hw1 & 0xFu) << 12 | imm12));
      case 0x0C: {  // MOVT
        const Value old = get(rd);
        // The low half survives MOVT, so the old value must be plain. MOVW before it wrote the
        // whole register, with a zero upper half.
        return !old.counted && rd != kSp &&
               set(rd, plainValue((old.v & 0xFFFF) | ((hw1 & 0xFu) << 12 | imm12) << 16));
      }
      case 0x14:
      case 0x1C: {  // SBFX, UBFX
        const Value a = get(rn);
        if (a.counted || lsb + width > 32 || (hw2 & 0x20) || (hw1 & 0x400) || rd == kSp || rn >= kSp)
          return false;
        // Width 32 is apart because 1u << 32 is undefined. UBFX of 0x1234 from bit 4, width 8,
        // gives 0x23.
        const std::uint32_t field = (a.v >> lsb) & (width == 32 ? ~0u : (1u << width) - 1);
        return set(rd, plainValue(((hw1 >> 4) & 0x1F) == 0x14 ? signExtend(field, width) : field));
      }
      default:
        return false;
    }
  }

  // LDR/STR (byte, halfword, word; signed loads) with their addressing modes.
  bool singleWide(std::uint16_t hw1, std::uint16_t hw2) {
    const unsigned rn = hw1 & 0xF, rt = (hw2 >> 12) & 0xF;
    const unsigned sizeCode = (hw1 >> 5) & 3;
    const bool loads = (hw1 & 0x10) != 0, signedLoad = (hw1 & 0x100) != 0;
    if (sizeCode == 3 || (signedLoad && (!loads || sizeCode == 2))) return false;
    const unsigned size = 1u << sizeCode;
    if (rn == kPc) {  // literal
      if (!loads) return false;
      const std::uint32_t base = (pc_ + 4) & ~3u;
      const std::uint32_t imm = hw2 & 0xFFF;
      return loadInto(rt, (hw1 & 0x80) ? base + imm : base - imm, size, signedLoad);
    }
    const Value base = get(rn);
    if (base.counted) return false;
    std::uint32_t address = 0;
    std::optional<std::uint32_t> writeBack;
    // Bit 7 selects the 12-bit offset, which is added only; the 8-bit form next to it can count
    // down and write back.
    if (hw1 & 0x80) {
      address = base.v + (hw2 & 0xFFF);
    } else if (hw2 & 0x800) {
      const bool index = (hw2 & 0x400) != 0, up = (hw2 & 0x200) != 0, back = (hw2 & 0x100) != 0;
      if (index && up && !back) return false;  // the unprivileged forms
      if (!index && !back) return false;
      const std::uint32_t imm = hw2 & 0xFF;
      const std::uint32_t offsetAddress = up ? base.v + imm : base.v - imm;
      // Post-indexed forms access the old base and then move it: LDR r0, [r1], #4 reads at r1 and
      // leaves r1 + 4.
      address = index ? offsetAddress : base.v;
      if (back) writeBack = offsetAddress;
    } else if ((hw2 & 0xFC0) == 0) {
      const Value index = get(hw2 & 0xF);
      if (index.counted) return false;
      address = base.v + (index.v << ((hw2 >> 4) & 3));
    } else {
      return false;
    }
    if (writeBack && rt == rn) return false;
    const bool done = loads ? loadInto(rt, address, size, signedLoad) : storeFrom(rt, address, size);
    // The base is written only after the access succeeded, so that a store whose value or address
    // uses it sees the old one.
    return done && (!writeBack || set(rn, plainValue(*writeBack)));
  }

  // Borrowed from the caller of provePass(), as is the SRAM image behind it, which has to stay
  // unchanged during the run.
  const PassStart& start_;
  const PassCounts& counts_;
  // R0 to R14; PC is held in pc_, the address of the instruction being run, without the 4 that
  // get() adds.
  std::array<Value, 15> r_{};
  std::uint32_t pc_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t nzcv_ = 0;
  std::array<std::int16_t, 4> from_{-1, -1, -1, -1};  // N Z C V: the source of a counted flag
  unsigned it_ = 0;                                   // ITSTATE: condition 7..4, mask 3..0
  std::vector<Source> sources_;
  std::vector<PassProof::Condition> conditions_;
  std::vector<std::pair<std::uint32_t, Value>> written_;  // SRAM words, ascending (a pass writes few)
  std::uint16_t writtenRegisters_ = 0;
  std::vector<PassWord> inputs_;  // ascending
};

}  // namespace

std::optional<PassProof> provePass(const PassStart& start, const PassCounts& counts) {
  return PassRun(start, counts).run();
}

// Asks whether the pass `pass` rounds after the proven one, itself number 0, would decide all
// noted conditions the same way.
bool PassProof::alike(std::uint64_t pass) const {
  // Arithmetic modulo 2^32 covers counting down: with step 0xFFFFFFFF, pass 3 gives 0xFFFFFFFD,
  // which is -3.
  const auto moved = static_cast<std::uint32_t>(pass * step_);
  for (const Condition& c : conditions_) {
    std::uint32_t nzcv = c.nzcv;
    for (unsigned i = 0; i < 4; ++i) {
      if (c.from[i] < 0) continue;
      const FlagSource& s = sources_[static_cast<std::size_t>(c.from[i])];
      const std::uint32_t count = s.count + moved;
      std::uint32_t flags = 0;
      if (s.kind == FlagSource::Kind::kValue) {
        flags = (count & kN) | (count == 0 ? kZ : 0);
      } else {
        const bool subtract = s.kind == FlagSource::Kind::kSubtract;
        flags = s.countFirst ? addOrSubtract(subtract, count, s.operand).nzcv
                             : addOrSubtract(subtract, s.operand, count).nzcv;
      }
      // Replaces the single flag i; flags without a source keep the value of the proven pass.
      nzcv = (nzcv & ~flagBit(i)) | (flags & flagBit(i));
    }
    // A branch needs the same outcome, not the same flags. The flags at the end must match bit for
    // bit, as code after the loop may read them.
    if (c.cond == Condition::kEndFlags ? nzcv != c.nzcv
                                       : conditionHolds(c.cond, nzcv) != conditionHolds(c.cond, c.nzcv))
      return false;
  }
  return true;
}

// Tells how many passes in a row, from number `first` on, are alike, up to `limit`. With no
// conditions nothing depends on a count, so all of them are.
std::uint64_t PassProof::passesAlike(std::uint64_t first, std::uint64_t limit) const {
  if (conditions_.empty()) return limit;
  std::uint64_t pass = first;
  if (step_ == 1 || step_ == ~0u) {
    // A count one on or back a pass: its flags can change only where it or
    // the sum it sets them from arrives at one of these values.
    static constexpr std::uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const auto arrival = [](std::uint32_t from, bool up) {
      std::uint64_t firstArrival = std::uint64_t{1} << 32;
      for (const std::uint32_t edge : kEdges) {
        const std::uint32_t distance = up ? edge - from : from - edge;
        // Standing on an edge now is no arrival. The proven pass already has that value's flags,
        // and the step away from a change lands on its neighbour in the list.
        if (distance != 0) firstArrival = std::min<std::uint64_t>(firstArrival, distance);
      }
      return firstArrival;
    };
    const bool up = step_ == 1;
    std::uint64_t firstEdge = std::uint64_t{1} << 32;
    for (const FlagSource& s : sources_) {
      firstEdge = std::min(firstEdge, arrival(s.count, up));
      if (s.kind == FlagSource::Kind::kValue) continue;
      const bool subtract = s.kind == FlagSource::Kind::kSubtract;
      const std::uint32_t sum = s.countFirst ? addOrSubtract(subtract, s.count, s.operand).value
                                             : addOrSubtract(subtract, s.operand, s.count).value;
      // In plain minus count the result runs against the count, so its arrival is sought the other
      // way.
      firstEdge = std::min(firstEdge, arrival(sum, subtract && !s.countFirst ? !up : up));
    }
    // The passes before the first edge go as the proven one.
    if (first < firstEdge) {
      // Take a count of 5, SUBS #1 and BNE, with step -1. The count reaches 1 after 4 passes, but
      // the result 4 gets there after 3, so firstEdge is 3 and passes 1 and 2 need no test.
      if (firstEdge - first >= limit) return limit;
      pass = firstEdge;
    }
  }
  // From the edge on, or from `first` for other steps, passes are tried singly. In the example
  // pass 3 still branches and pass 4 reaches 0, so a call with first 1 returns 3.
  for (; pass < first + limit; ++pass)
    if (!alike(pass)) return pass - first;
  return limit;
}

}  // namespace fgsim
