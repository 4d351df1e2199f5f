#include "instruments/flow_record.h"

#include <algorithm>
#include <bit>

#include "core/thumb_decoder.h"
#include "core/thumb_interpreter.h"

namespace fgsim {

namespace {

std::int32_t signExtend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  return static_cast<std::int32_t>((value ^ sign) - sign);
}

// Changes no flag and no register an interpreted instruction reads: PUSH,
// SP adjustments, stores relative to SP.
bool flagNeutral(const std::uint16_t* code, std::uint32_t halfwords) {
  const std::uint16_t first = code[0];
  if (halfwords == 1)
    return (first & 0xFE00) == 0xB400 || (first & 0xFF00) == 0xB000 || (first & 0xF800) == 0x9000;
  return first == 0xE92D || first == 0xED2D;
}

}  // namespace

// B<cond> (T1, T3), CBZ/CBNZ, BL and BLX (register).
BlockExit exitOf(const std::uint16_t* code, std::uint32_t halfwords, std::uint32_t address,
                 std::uint32_t& target) {
  const std::uint16_t first = code[0];
  if (halfwords == 1) {
    if ((first & 0xF000) == 0xD000 && ((first >> 8) & 0xF) < 14) {
      target = address + 4 + static_cast<std::uint32_t>(signExtend((first & 0xFFu) << 1, 9));
      return BlockExit::kConditional;
    }
    if ((first & 0xF500) == 0xB100) {
      target = address + 4 + (((first >> 9) & 1u) << 6) + (((first >> 3) & 0x1Fu) << 1);
      return BlockExit::kConditional;
    }
    return (first & 0xFF87) == 0x4780 ? BlockExit::kCall : BlockExit::kOther;
  }
  const std::uint16_t second = code[1];
  if ((first & 0xF800) != 0xF000) return BlockExit::kOther;
  if ((second & 0xD000) == 0xD000) return BlockExit::kCall;
  if ((second & 0xD000) == 0x8000 && ((first >> 6) & 0xF) < 14) {
    const std::uint32_t offset = (((first >> 10) & 1u) << 20) | (((second >> 11) & 1u) << 19) |
                                 (((second >> 13) & 1u) << 18) | ((first & 0x3Fu) << 12) |
                                 ((second & 0x7FFu) << 1);
    target = address + 4 + static_cast<std::uint32_t>(signExtend(offset, 21));
    return BlockExit::kConditional;
  }
  return BlockExit::kOther;
}

bool mayWriteFlags(const std::uint16_t* code, std::uint32_t halfwords, bool inIt) {
  const std::uint16_t first = code[0];
  if (halfwords == 1) {
    if ((first & 0xF800) == 0x2800 || (first & 0xFF00) == 0x4500) return true;  // CMP immediate, CMP high
    if ((first & 0xFC00) == 0x4000) {                                           // data processing
      const unsigned op = (first >> 6) & 0xF;
      return !inIt || op == 8 || op == 10 || op == 11;  // TST, CMP, CMN
    }
    return first < 0x4000 && !inIt;  // shifts, adds, subtracts, moves
  }
  const std::uint16_t second = code[1];
  if ((first & 0xFA00) == 0xF000 && !(second & 0x8000)) return first & 0x10;  // modified immediate, S
  if ((first & 0xFE00) == 0xEA00) return first & 0x10;                        // shifted register, S
  if ((first & 0xFF80) == 0xFA00) return first & 0x10;                        // shifts by register, S
  if ((first & 0xFFE0) == 0xF380 && (second & 0x8000)) return true;           // MSR
  return first == 0xEEF1 && second == 0xFA10;                                 // VMRS APSR_nzcv, FPSCR
}

FlowRecord::FlowRecord(Execution& execution, const DebugInfo& debug)
    : execution_(execution),
      debug_(debug),
      timeAtStart_{execution.time().cycles(), execution.time().instructions()} {
  const std::uint32_t pc = execution.cpu().reg(Reg::pc) & ~1u;
  contexts_.emplace_back(0, functionOf(pc));
  if (const unsigned active = execution.cpu().reg(Reg::ipsr) & 0x1FF; active != 0)
    contexts_.emplace_back(active, functionOf(pc));
  expected_ = pc;
}

std::uint32_t FlowRecord::functionOf(std::uint32_t address) {
  std::uint32_t entry = address;
  FunctionRecord f;
  if (const Function* known = debug_.functionAt(address)) {
    entry = known->low;
    f = FunctionRecord{known->name, entry, known->declared, 0};
  } else if (const Symbol* symbol = execution_.elf().containing(address); symbol && symbol->function) {
    entry = symbol->address;
    f = FunctionRecord{demangle(symbol->name), entry, debug_.lineAt(entry), 0};
  } else {
    f = FunctionRecord{hex(address), entry, debug_.lineAt(entry), 0};
  }
  const auto [at, added] = functionByEntry_.emplace(entry, static_cast<std::uint32_t>(functions_.size()));
  if (added) functions_.push_back(std::move(f));
  return at->second;
}

BlockRecord& FlowRecord::record(std::uint32_t address, const KnownBlock& known) {
  const std::uint64_t key = (std::uint64_t{address} << 16) | known.timing.size;
  const auto found = blocks_.find(key);
  if (found != blocks_.end()) return found->second;
  BlockRecord& b = blocks_[key];
  b.address = address;
  b.size = known.timing.size;
  b.cycles = known.timing.cycles;
  b.instructions = known.timing.instructions;
  b.function = functionOf(address);
  std::vector<std::uint16_t> code(b.size / 2);
  for (std::uint32_t i = 0; i < code.size(); ++i)
    code[i] = static_cast<std::uint16_t>(execution_.cpu().read(address + 2 * i, 2));
  bool evaluable = true, stored = false;
  unsigned inIt = 0;              // instructions of an IT block still to come
  std::vector<bool> writesFlags;  // per instruction
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < code.size();) {
    const std::uint32_t at = address + 2 * i;
    const auto left = static_cast<std::uint32_t>(code.size()) - i;
    const DecodedInstruction in = decodeInstruction(&code[i], left, at);
    if (isIt(code[i]))
      b.its.push_back(ItSite{at, static_cast<std::uint8_t>((code[i] >> 4) & 0xF),
                             static_cast<std::uint8_t>(b.code.size()), evaluable});
    const bool load = in.interpreted && in.interpreted->op == ThumbOp::kLoad;
    evaluable =
        evaluable && (in.interpreted.has_value() || flagNeutral(&code[i], in.halfwords)) && !(load && stored);
    stored = stored || (in.interpreted && in.interpreted->op == ThumbOp::kStore) || !in.interpreted;
    writesFlags.push_back(mayWriteFlags(&code[i], std::min(in.halfwords, left), inIt != 0));
    if (inIt != 0) --inIt;
    if (isIt(code[i])) inIt = 4 - static_cast<unsigned>(std::countr_zero(code[i] & 0xFu));
    b.code.emplace_back(at, in.cycles);
    sum += in.cycles;
    b.last = at;
    b.exit = exitOf(&code[i], std::min(in.halfwords, left), at, b.target);
    i += in.halfwords;
  }
  for (ItSite& it : b.its)
    it.atEnd = std::none_of(writesFlags.begin() + it.prefix + 1, writesFlags.end(), [](bool w) { return w; });
  if (sum != b.cycles || b.code.size() != b.instructions)
    execution_.internalError("coverage: block at " + hex(address) +
                             " decodes to other costs than its timing");
  return b;
}

void FlowRecord::charge(std::uint32_t address, std::uint64_t cycles) {
  if (cycles == 0) return;
  Extra& extra = extra_[address];
  if (extra.cycles == 0) extra.function = functionOf(address);
  extra.cycles += cycles;
  contexts_.back().own.cycles += cycles;
  total_.cycles += cycles;
}

std::uint64_t FlowRecord::uncharged(std::uint64_t reserved) {
  const std::uint64_t elapsed = execution_.time().cycles() - timeAtStart_.cycles;
  if (elapsed >= total_.cycles + reserved) return elapsed - total_.cycles - reserved;
  if (!debugged_) execution_.internalError("coverage: more cycles charged than the time base counted");
  timeAtStart_.cycles -= total_.cycles + reserved - elapsed;
  return 0;
}

void FlowRecord::settle() {
  resolvePendingIts();
  const Context& c = contexts_.back();
  charge(c.last ? c.last->last : execution_.cpu().reg(Reg::pc) & ~1u, uncharged(0));
}

void FlowRecord::popFrame(Context& context) {
  const Frame& frame = context.frames.back();
  CallArc& arc = arcs_[{frame.caller, frame.callSite, frame.function}];
  arc.inclusive.cycles += context.own.cycles - frame.atEntry.cycles;
  arc.inclusive.instructions += context.own.instructions - frame.atEntry.instructions;
  context.frames.pop_back();
}

void FlowRecord::blockRuns(std::uint64_t address64, const KnownBlock& known, std::uint64_t turns) {
  const auto address = static_cast<std::uint32_t>(address64);
  resolvePendingIts();
  BlockRecord& b = record(address, known);
  Context& c = contexts_.back();
  FunctionRecord& f = functions_[b.function];
  if (address == f.entry && (c.last == nullptr || c.last->function != b.function)) ++f.entered;
  if (c.last != nullptr) {
    BlockRecord& from = *c.last;
    if (address != expected_) {
      ++from.takenOut;
      ++c.own.cycles;
      ++total_.cycles;
    }
    if (from.exit == BlockExit::kConditional)
      ++(address == from.target ? from.branchTaken : from.branchNotTaken);
    const std::uint32_t current = c.frames.empty() ? c.root : c.frames.back().function;
    if (from.exit == BlockExit::kCall) {
      c.frames.push_back(Frame{b.function, from.last, current, from.address + from.size, c.own});
      ++arcs_[{current, from.last, b.function}].count;
    } else {
      while (!c.frames.empty() && c.frames.back().returnAddress == address) popFrame(c);
      const std::uint32_t now = c.frames.empty() ? c.root : c.frames.back().function;
      if (b.function != now && !c.frames.empty() && now == current) {
        // A jump into another function: a tail call, returning where its caller would.
        c.frames.push_back(Frame{b.function, from.last, current, c.frames.back().returnAddress, c.own});
        ++arcs_[{current, from.last, b.function}].count;
      } else if (c.frames.empty() && b.function != c.root) {
        c.root = b.function;  // left the function the record started in
      }
    }
  }
  b.turns += turns;
  b.takenOut += turns - 1;  // the turns after the first branched back to it
  if (b.exit == BlockExit::kConditional && b.target == address) b.branchTaken += turns - 1;
  const Cost cost{turns * b.cycles + (turns - 1), turns * b.instructions};
  c.own.cycles += cost.cycles;
  c.own.instructions += cost.instructions;
  total_.cycles += cost.cycles;
  total_.instructions += cost.instructions;
  if (!b.its.empty()) evaluateIts(b);
  c.last = &b;
  expected_ = address + b.size;
}

void FlowRecord::evaluateIts(BlockRecord& b) {
  // Loads of flash and SRAM as the CPU would make them now; stores change no flag.
  struct Memory {
    const UnicornCpu& cpu;
    bool peripheral = false;
    std::uint32_t load(std::size_t, std::uint32_t address, unsigned size) {
      const bool plain = address < kFlashSize || (address >= kSramBase && address - kSramBase < kSramSize);
      peripheral = peripheral || !plain;
      return plain ? cpu.read(address, size) : 0;
    }
    void store(std::size_t, std::uint32_t, std::uint32_t, unsigned) {}
  };
  const UnicornCpu& cpu = execution_.cpu();
  CoreRegisters start;
  for (unsigned n = 0; n < 13; ++n) start.r[n] = cpu.reg(coreRegister(n));
  start.r[14] = cpu.reg(Reg::lr);
  start.nzcv = cpu.reg(Reg::apsrNzcv);
  for (ItSite& it : b.its) {
    if (!it.evaluable) {
      if (it.atEnd)
        pendingIts_.push_back(&it);
      else
        ++itUnevaluated_;
      continue;
    }
    InterpretedBlock prefix;
    std::vector<std::uint16_t> code(b.size / 2);
    for (std::uint32_t i = 0; i < code.size(); ++i)
      code[i] = static_cast<std::uint16_t>(cpu.read(b.address + 2 * i, 2));
    for (unsigned n = 0; n < it.prefix; ++n) {
      const std::uint32_t at = b.code[n].first;
      const std::uint32_t i = (at - b.address) / 2;
      const DecodedInstruction in =
          decodeInstruction(&code[i], static_cast<std::uint32_t>(code.size()) - i, at);
      if (in.interpreted) prefix.code.push_back(*in.interpreted);
    }
    CoreRegisters regs = start;
    Memory memory{cpu};
    runBlock(prefix, regs, memory);
    if (memory.peripheral) {
      if (it.atEnd)
        pendingIts_.push_back(&it);
      else
        ++itUnevaluated_;
      continue;
    }
    ++(conditionHolds(it.firstCondition, regs.nzcv) ? it.held : it.failed);
  }
}

void FlowRecord::resolvePendingIts() {
  if (pendingIts_.empty()) return;
  const std::uint32_t nzcv = execution_.cpu().reg(Reg::apsrNzcv);
  for (ItSite* it : pendingIts_) ++(conditionHolds(it->firstCondition, nzcv) ? it->held : it->failed);
  pendingIts_.clear();
}

void FlowRecord::enterHandler(std::uint32_t handler, unsigned exception) {
  contexts_.emplace_back(exception, functionOf(handler));
  charge(handler, Exceptions::kEntryCycles);
  expected_ = handler;
}

void FlowRecord::exceptionEntered(unsigned exception) {
  resolvePendingIts();
  // Cycles the time base counted before the entry (sleep, a taken branch to
  // a block the CPU stopped before) are the interrupted code's.
  const Context& c = contexts_.back();
  const std::uint32_t pc = execution_.cpu().reg(Reg::pc) & ~1u;
  charge(c.last ? c.last->last : pc, uncharged(Exceptions::kEntryCycles));
  enterHandler(pc, exception);
}

void FlowRecord::exceptionReturned() {
  // The flags the handler's last block left are gone: the frame's are back.
  itUnevaluated_ += pendingIts_.size();
  pendingIts_.clear();
  const unsigned active = execution_.cpu().reg(Reg::ipsr) & 0x1FF;
  const std::uint32_t pc = execution_.cpu().reg(Reg::pc) & ~1u;
  Context& c = contexts_.back();
  const bool chained =
      contexts_.size() > 1 && active != 0 && active != contexts_[contexts_.size() - 2].exception;
  const std::uint64_t leaving = uncharged(chained ? Exceptions::kEntryCycles : 0);
  charge(c.last ? c.last->last : pc, leaving);
  if (contexts_.size() == 1) {  // the record started in a handler it does not know of
    expected_ = pc;
    return;
  }
  while (!c.frames.empty()) popFrame(c);
  contexts_.pop_back();
  if (chained)
    enterHandler(pc, active);
  else
    expected_ = pc;
}

void FlowRecord::sliceStarts() {
  const std::uint32_t pc = execution_.cpu().reg(Reg::pc) & ~1u;
  Context& c = contexts_.back();
  if (execution_.time().counted(pc, 0) && pc != expected_ && c.last != nullptr) {
    // The block hook stopped the CPU before the block at `pc`, the branch there already counted.
    ++c.last->takenOut;
    ++c.own.cycles;
    ++total_.cycles;
    expected_ = pc;
  }
  settle();
}

std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, CallArc> FlowRecord::calls() const {
  auto arcs = arcs_;
  for (const Context& c : contexts_) {
    for (const Frame& frame : c.frames) {
      CallArc& arc = arcs[{frame.caller, frame.callSite, frame.function}];
      arc.inclusive.cycles += c.own.cycles - frame.atEntry.cycles;
      arc.inclusive.instructions += c.own.instructions - frame.atEntry.instructions;
    }
  }
  return arcs;
}

}  // namespace fgsim
