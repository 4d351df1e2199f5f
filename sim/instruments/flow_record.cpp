/*
 * Turns the callbacks of an execution into counts per block, function and call, and assigns cycles
 * to instructions. Block callbacks meet in account(), which closes the edge from the previous
 * block, adjusts the call stack and then adds the new block's cost. Cycles outside the blocks are
 * found by subtraction: uncharged() compares the time base with total_, and charge() books the
 * difference at an address. contexts_.back() stands for the code now running, so exception
 * callbacks must push or pop it before the next block arrives. A pending IT is resolved before a
 * new block, IT or exception is handled.
 */
#include "instruments/flow_record.h"

#include <algorithm>

#include "core/thumb_decoder.h"
#include "core/thumb_interpreter.h"

namespace fgsim {

// B<cond> (T1, T3), CBZ/CBNZ, BL and BLX (register).
BlockExit exitOf(const std::uint16_t* code, std::uint32_t halfwords, std::uint32_t address,
                 std::uint32_t& target) {
  const std::uint16_t first = code[0];
  if (halfwords == 1) {
    // Condition values 14 and 15 in this encoding are UDF and SVC, not branches. Offsets count
    // from address + 4: 0xD0FE gives 0x1FC, which is -4 in 9 bits, so the branch targets itself.
    if ((first & 0xF000) == 0xD000 && ((first >> 8) & 0xF) < 14) {
      target = address + 4 + signExtend((first & 0xFFu) << 1, 9);
      return BlockExit::kConditional;
    }
    // The mask leaves bit 11 (CBZ or CBNZ) and bit 9 (the offset's top bit) free. The offset is
    // not sign-extended because these branches only go forward, by 0 to 126 bytes.
    if ((first & 0xF500) == 0xB100) {
      target = address + 4 + (((first >> 9) & 1u) << 6) + (((first >> 3) & 0x1Fu) << 1);
      return BlockExit::kConditional;
    }
    // BX differs from BLX in bit 7 and so gives kOther; account() recognises a return by the
    // address it reaches.
    return (first & 0xFF87) == 0x4780 ? BlockExit::kCall : BlockExit::kOther;
  }
  const std::uint16_t second = code[1];
  if ((first & 0xF800) != 0xF000) return BlockExit::kOther;
  if ((second & 0xD000) == 0xD000) return BlockExit::kCall;
  // Values 14 and 15 in the condition field belong to system instructions such as MSR and the
  // barriers.
  if ((second & 0xD000) == 0x8000 && ((first >> 6) & 0xF) < 14) {
    // The two J bits go in as they stand, bit 11 above bit 13, without BL's exclusive-or with the
    // sign. For 0xF43F 0xAFFE the offset is 0x1FFFFC, or -4 in 21 bits: a branch to itself.
    const std::uint32_t offset = (((first >> 10) & 1u) << 20) | (((second >> 11) & 1u) << 19) |
                                 (((second >> 13) & 1u) << 18) | ((first & 0x3Fu) << 12) |
                                 ((second & 0x7FFu) << 1);
    target = address + 4 + signExtend(offset, 21);
    return BlockExit::kConditional;
  }
  return BlockExit::kOther;
}

std::vector<BranchSite> ownBranchSites(const DebugInfo& debug, const Function& f,
                                       const std::function<std::uint16_t(std::uint32_t)>& code) {
  std::vector<BranchSite> sites;
  std::vector<std::uint16_t> halfwords;
  for (std::uint32_t a = f.low; a < f.high; a += 2) halfwords.push_back(code(a));
  for (std::uint32_t i = 0; i < halfwords.size();) {
    const std::uint32_t address = f.low + 2 * i;
    if (!debug.isCode(address)) {
      ++i;
      continue;
    }
    const auto left = static_cast<std::uint32_t>(halfwords.size()) - i;
    // Capped at what is left, so that exitOf() does not read a second halfword past the end of the
    // buffer.
    const std::uint32_t length = std::min(decodeInstruction(&halfwords[i], left, address).halfwords, left);
    std::uint32_t target = 0;
    const bool it = isIt(halfwords[i]);
    if (it || exitOf(&halfwords[i], length, address, target) == BlockExit::kConditional) {
      const SourceLine line = debug.lineAt(address);
      if (line.line != 0 && debug.own(line.file)) sites.push_back(BranchSite{address, line, it});
    }
    i += length;
  }
  return sites;
}

FlowRecord::FlowRecord(Execution& execution, const DebugInfo& debug)
    : execution_(execution),
      debug_(debug),
      timeAtStart_{execution.time().cycles(), execution.time().instructions()},
      rewindsAtStart_(execution.time().rewinds()) {
  const std::uint32_t pc = execution.cpu().reg(Reg::pc) & ~1u;
  contexts_.emplace_back(0, functionOf(pc));
  // Starting inside a handler puts a thread context below it, so that the handler's return has
  // something to go back to. The thread's root is provisional; account() replaces it when the
  // thread turns up in another function.
  if (const unsigned active = execution.cpu().reg(Reg::ipsr) & 0x1FF; active != 0)
    contexts_.emplace_back(active, functionOf(pc));
  expected_ = pc;
  const auto code = [&execution](std::uint32_t a) {
    return static_cast<std::uint16_t>(execution.cpu().read(a, 2));
  };
  for (const Function& f : debug.functions()) {
    for (const BranchSite& site : ownBranchSites(debug, f, code)) {
      if (site.it) {
        // Block records and itAtCpu_ keep pointers to these entries. They stay valid because a
        // std::map does not move its elements and none is erased.
        ItSite& it = its_[site.address];
        it.address = site.address;
        it.firstCondition = static_cast<std::uint8_t>((code(site.address) >> 4) & 0xF);
      }
    }
  }
}

// Addresses in one known function share an index through its entry; an address without function or
// symbol becomes a function of its own, named by its hex value. Indexes stay valid as functions_
// grows, references into it do not.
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
  // Blocks that start alike but differ in size get separate records. The size has to fit in 16
  // bits: 0x08000100 with size 0x0A gives 0x08000100000A.
  const std::uint64_t key = (std::uint64_t{address} << 16) | known.timing.size;
  const auto found = blocks_.find(key);
  if (found != blocks_.end()) return found->second;
  // Context::last points at this element; rehashing an unordered_map leaves such pointers valid.
  BlockRecord& b = blocks_[key];
  b.address = address;
  b.size = known.timing.size;
  b.cycles = known.timing.cycles;
  b.instructions = known.timing.instructions;
  b.function = functionOf(address);
  std::vector<std::uint16_t> code(b.size / 2);
  for (std::uint32_t i = 0; i < code.size(); ++i)
    code[i] = static_cast<std::uint16_t>(execution_.cpu().read(address + 2 * i, 2));
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < code.size();) {
    const std::uint32_t at = address + 2 * i;
    const auto left = static_cast<std::uint32_t>(code.size()) - i;
    const DecodedInstruction in = decodeInstruction(&code[i], left, at);
    if (const auto it = its_.find(at); it != its_.end()) b.its.push_back(&it->second);
    b.code.emplace_back(at, in.cycles);
    sum += in.cycles;
    // Overwritten on each pass, as is the exit, so the block's final instruction decides both.
    b.last = at;
    b.exit = exitOf(&code[i], std::min(in.halfwords, left), at, b.target);
    i += in.halfwords;
  }
  // The per-instruction costs must add up to what account() charges per turn, or reports by
  // instruction and by block would disagree.
  if (sum != b.cycles || b.code.size() != b.instructions)
    execution_.internalError("coverage: block at " + hex(address) +
                             " decodes to other costs than its timing");
  return b;
}

void FlowRecord::charge(std::uint32_t address, std::uint64_t cycles) {
  // Besides saving work, this keeps empty entries out of extra_, so zero cycles below means the
  // entry is new and still needs its function.
  if (cycles == 0) return;
  Extra& extra = extra_[address];
  if (extra.cycles == 0) extra.function = functionOf(address);
  extra.cycles += cycles;
  contexts_.back().own.cycles += cycles;
  total_.cycles += cycles;
}

// With 130 cycles elapsed, 100 charged and 12 reserved, 18 are left to charge.
std::uint64_t FlowRecord::uncharged(std::uint64_t reserved) {
  const std::uint64_t elapsed = execution_.time().cycles() - timeAtStart_.cycles;
  if (elapsed >= total_.cycles + reserved) return elapsed - total_.cycles - reserved;
  if (execution_.time().rewinds() == rewindsAtStart_)
    execution_.internalError("coverage: more cycles charged than the time base counted");
  // After a rewind the start moves back by the shortfall: with 90 elapsed and 100 charged it moves
  // by 10, so later differences begin at zero again. Unsigned wrap-around does no harm, as the
  // subtraction above wraps back.
  timeAtStart_.cycles -= total_.cycles + reserved - elapsed;
  return 0;
}

void FlowRecord::settle() {
  resolveIt(true);
  const Context& c = contexts_.back();
  charge(c.last ? c.last->last : execution_.cpu().reg(Reg::pc) & ~1u, uncharged(0));
}

void FlowRecord::popFrame(Context& context) {
  const Frame& frame = context.frames.back();
  CallArc& arc = arcs_[{frame.caller, frame.callSite, frame.function}];
  // Only this context's cost is compared, so handlers that interrupted the call are left out.
  // Entered at 400 and left at 1000 cycles, a call adds 600.
  arc.inclusive.cycles += context.own.cycles - frame.atEntry.cycles;
  arc.inclusive.instructions += context.own.instructions - frame.atEntry.instructions;
  context.frames.pop_back();
}

void FlowRecord::blockRuns(std::uint64_t address, const KnownBlock& known, std::uint64_t turns) {
  account(static_cast<std::uint32_t>(address), known, turns);
}

// These turns ran without the IT hook, so the outcome of the last hooked run is added once per
// turn. account() resolves a pending IT first, which brings lastHeld up to date before it is read
// here.
void FlowRecord::blockTaken(std::uint64_t address, const KnownBlock& known, std::uint64_t turns) {
  for (ItSite* it : account(static_cast<std::uint32_t>(address), known, turns).its) {
    if (it->lastHeld)
      (*it->lastHeld ? it->held : it->failed) += turns;
    else
      itUnevaluated_ += turns;
  }
}

// Expects at least one turn, since turns - 1 would wrap at zero. The previous block's edge is
// handled before the new block's cost is added, so that call frames start with the caller's cost
// alone.
BlockRecord& FlowRecord::account(std::uint32_t address, const KnownBlock& known, std::uint64_t turns) {
  resolveIt(false);
  BlockRecord& b = record(address, known);
  Context& c = contexts_.back();
  // Taken after record(), which may grow functions_ and move its elements.
  FunctionRecord& f = functions_[b.function];
  if (address == f.entry && (c.last == nullptr || c.last->function != b.function)) ++f.entered;
  if (c.last != nullptr) {
    BlockRecord& from = *c.last;
    // The extra cycle goes to takenOut and not to extra_, so it is not reported twice. It is added
    // before a frame copies c.own and thus stays with the caller.
    if (address != expected_) {
      ++from.takenOut;
      ++c.own.cycles;
      ++total_.cycles;
    }
    if (from.exit == BlockExit::kConditional)
      ++(address == from.target ? from.branchTaken : from.branchNotTaken);
    // The function on top before any change: it is the caller for a new frame, and tells below
    // whether a return has changed the top.
    const std::uint32_t current = c.frames.empty() ? c.root : c.frames.back().function;
    if (from.exit == BlockExit::kCall) {
      // A call ends its block, so the return address is the block's end: 0x10A for a block at
      // 0x100 of 0x0A bytes.
      c.frames.push_back(Frame{b.function, from.last, current, from.address + from.size, c.own});
      ++arcs_[{current, from.last, b.function}].count;
    } else {
      while (!c.frames.empty() && c.frames.back().returnAddress == address) popFrame(c);
      const std::uint32_t now = c.frames.empty() ? c.root : c.frames.back().function;
      // A tail call copies the return address below it, so one arrival there pops both frames.
      // Requiring that the top is unchanged keeps a return from being taken for a tail call.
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
  // Five turns of a block with 3 cycles and 2 instructions cost 15 + 4 = 19 cycles and 10
  // instructions.
  const Cost cost{turns * b.cycles + (turns - 1), turns * b.instructions};
  c.own.cycles += cost.cycles;
  c.own.instructions += cost.instructions;
  total_.cycles += cost.cycles;
  total_.instructions += cost.instructions;
  c.last = &b;
  expected_ = address + b.size;
  return b;
}

void FlowRecord::instruction(std::uint64_t address) {
  resolveIt(false);  // the one before has run: the CPU went on to this one
  const auto it = its_.find(static_cast<std::uint32_t>(address));
  if (it == its_.end()) return;
  itAtCpu_ = &it->second;
  // The flags are read now, before the IT runs, because later instructions may change them; the
  // outcome is counted once the IT is known to have run.
  itHolds_ = conditionHolds(it->second.firstCondition, execution_.cpu().reg(Reg::apsrNzcv));
}

void FlowRecord::resolveIt(bool stopped) {
  if (itAtCpu_ == nullptr) return;
  ItSite& it = *itAtCpu_;
  itAtCpu_ = nullptr;
  // The IT has not run yet, so it is dropped without a count.
  if (stopped && (execution_.cpu().reg(Reg::pc) & ~1u) == it.address) return;
  ++(itHolds_ ? it.held : it.failed);
  it.lastHeld = itHolds_;
}

void FlowRecord::enterHandler(std::uint32_t handler, unsigned exception) {
  // Pushed before the charge, so that the entry cycles fall to the handler and not to the code it
  // interrupted.
  contexts_.emplace_back(exception, functionOf(handler));
  charge(handler, Exceptions::kEntryCycles);
  expected_ = handler;
}

void FlowRecord::exceptionEntered(unsigned exception) {
  resolveIt(true);
  // Cycles the time base counted before the entry (sleep, a taken branch to
  // a block the CPU stopped before) are the interrupted code's.
  const Context& c = contexts_.back();
  const std::uint32_t pc = execution_.cpu().reg(Reg::pc) & ~1u;
  charge(c.last ? c.last->last : pc, uncharged(Exceptions::kEntryCycles));
  enterHandler(pc, exception);
}

void FlowRecord::exceptionReturned() {
  resolveIt(false);
  const unsigned active = execution_.cpu().reg(Reg::ipsr) & 0x1FF;
  const std::uint32_t pc = execution_.cpu().reg(Reg::pc) & ~1u;
  Context& c = contexts_.back();
  // Another handler may follow directly: with contexts 0 and 15, an active 16 is chained, while 0
  // is a plain return to the thread. The chained handler's entry cycles are held back for it.
  const bool chained =
      contexts_.size() > 1 && active != 0 && active != contexts_[contexts_.size() - 2].exception;
  const std::uint64_t leaving = uncharged(chained ? Exceptions::kEntryCycles : 0);
  charge(c.last ? c.last->last : pc, leaving);
  if (contexts_.size() == 1) {  // the record started in a handler it does not know of
    expected_ = pc;
    return;
  }
  while (!c.frames.empty()) popFrame(c);
  // The frames are popped first because their inclusive costs need this context; `c` is invalid
  // from here on.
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
    // Booked as account() would book it, and before settle(), which would otherwise charge the
    // cycle again as extra. Moving expected_ keeps account() from counting the same branch twice.
    ++c.own.cycles;
    ++total_.cycles;
    expected_ = pc;
  }
  settle();
}

void FlowRecord::sliceEnds() { resolveIt(true); }

std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, CallArc> FlowRecord::calls() const {
  // Open calls are added to a copy; in arcs_ itself they would count again when popFrame() closes
  // them.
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
