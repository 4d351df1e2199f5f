#include "core/shortcuts.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/state_archive.h"

namespace fgsim {

namespace {

// SysCtlDelay as `subs r0, #1; bne <itself>; bx lr`: 3 cycles per count.
constexpr std::array<std::uint16_t, 3> kDelayLoop = {0x3801, 0xD1FD, 0x4770};
constexpr unsigned kDelayCyclesPerCount = 3;

// The head of main's endless loop: where the branch back furthest into main
// (its last backward branch) goes. 0 when there is none.
std::uint32_t mainLoopHead(const ElfImage& elf, const UnicornCpu& cpu) {
  const Symbol* main = elf.find("main");
  if (main == nullptr || main->size < 2) return 0;
  const std::uint32_t halfwords = main->size / 2;
  std::vector<std::uint16_t> code(halfwords + 1, 0);
  if (!cpu.readMemory(main->address, code.data(), main->size)) return 0;
  std::uint32_t head = 0;
  for (std::uint32_t at = 0; at < halfwords;) {
    const std::uint32_t address = main->address + 2 * at;
    const DecodedInstruction in = decodeInstruction(code.data() + at, halfwords - at, address);
    if (in.branchTarget && *in.branchTarget < address && *in.branchTarget >= main->address)
      head = *in.branchTarget;
    at += in.halfwords;
  }
  return head;
}

}  // namespace

// Interpreted blocks run on the core registers before xPSR: r0-r12, SP (which
// they never change: written back as read) and LR. Flags and PC go apart.
constexpr std::size_t kInterpretedRegisters = CoreRegisters{}.r.size();

Shortcuts::Shortcuts(Execution& execution, const ElfImage& elf)
    : execution_(execution),
      time_(execution.time()),
      cpu_(execution.cpu()),
      loopStarts_(kFlashSize / 2),
      leavesKnown_(kFlashSize / 2),
      leaves_(kFlashSize / 2) {
  static_assert(kCoreRegisters[kInterpretedRegisters] == Reg::xpsr &&
                kInterpretedRegisters == kCoreRegisters.size() - 1);
  if (const Symbol* delay = elf.find("SysCtlDelay")) {
    std::array<std::uint16_t, 3> code{};
    if (cpu_.readMemory(delay->address, code.data(), sizeof code) && code == kDelayLoop)
      delayLoop_ = delay->address;
  }
  passes_.head = mainLoopHead(elf, cpu_);
}

bool Shortcuts::watchesBlock(std::uint64_t address, const KnownBlock& known) const {
  const BlockTiming& block = known.timing;
  if ((address == delayLoop_ && delayLoop_ != 0) || (address == passes_.head && passes_.head != 0))
    return true;
  // A polling block, whose turns follow one another.
  if (block.readsOnly && !block.accessOffsets.empty() && !block.branchesAway) return true;
  if (!known.interpreted) return false;
  // Of the other interpreted blocks takeBlock needs only a loop's start: one
  // that an interpreted block further on branches back to.
  const std::optional<std::uint32_t> target = known.interpreted->branchTarget;
  if (target && *target < address && !loopStarts_[*target / 2]) {
    loopStarts_[*target / 2] = true;
    execution_.blocks().reclassify(*target);
  }
  return loopStarts_[address / 2];
}

bool Shortcuts::leavesAtOnce(std::uint32_t start) const {
  const std::size_t bit = start / 2;
  if (leavesKnown_[bit]) return leaves_[bit];
  // The code from `address` to its first branch: whether the interpreter runs
  // all of it, and where it goes on.
  const auto interpreted = [this](std::uint32_t address, std::vector<std::uint32_t>* next) {
    constexpr std::uint32_t kMaxHalfwords = 64;
    std::array<std::uint16_t, kMaxHalfwords + 1> code{};
    if (address >= kFlashSize ||
        !cpu_.readMemory(address, code.data(), std::min<std::uint32_t>(sizeof code, kFlashSize - address)))
      return false;
    for (std::uint32_t at = 0; at < kMaxHalfwords;) {
      const DecodedInstruction in =
          decodeInstruction(code.data() + at, kMaxHalfwords + 1 - at, address + 2 * at);
      if (!in.interpreted) return false;
      at += in.halfwords;
      if (in.interpreted->op != ThumbOp::kBranch) continue;
      if (next != nullptr) {
        next->push_back(in.interpreted->imm);
        if (in.interpreted->cond != 14) next->push_back(address + 2 * at);
      }
      return true;
    }
    return false;
  };
  std::vector<std::uint32_t> next;
  bool leaves = interpreted(start, &next);
  for (const std::uint32_t successor : next) leaves = leaves && !interpreted(successor, nullptr);
  leavesKnown_[bit] = true;
  leaves_[bit] = leaves;
  return leaves;
}

void Shortcuts::instructionsWatched(bool on) {
  paused_ = on;
  poll_ = PollLoop{};
  lastBlock_ = kNoBlock;
  lastInterpreted_ = false;
  seenStart_ = TimeBase::kNoBlock;
  interpretFrom_ = kNoBlock;
  passes_.arrived = false;
  passes_.snapshot = false;
}

bool Shortcuts::takeBlock(std::uint64_t address, const KnownBlock& known) {
  poll_.logging = false;
  poll_.replay.clear();
  poll_.replayed = 0;
  if (paused_) return false;
  if (time_.blockStartCycles() != seenStart_) {
    // Blocks ran on the block hook's common path since: what this hook would
    // have noted for them, the last one's.
    lastBlock_ = time_.blockAddress();
    const KnownBlock* last = execution_.blocks().inFlash(lastBlock_);
    lastInterpreted_ = last != nullptr && last->interpreted.has_value();
    poll_.address = kNoBlock;
  }
  if (address == passes_.head && skipRepeatedPasses()) return true;
  const BlockTiming& block = known.timing;
  if (block.readsOnly && !block.accessOffsets.empty() && lastBlock_ == address) {
    if (pollTurn(address, known)) return true;
  } else {
    poll_.address = kNoBlock;
    if (known.interpreted && lastInterpreted_ && address < lastBlock_ && !leavesAtOnce(address) &&
        !execution_.pointIn(address, address + block.size)) {
      interpretFrom_ = address;
      execution_.requestStop();
      return true;
    }
  }
  if (address == delayLoop_ && delayLoop_ != 0) fastForwardDelay(address, known);
  lastBlock_ = address;
  lastInterpreted_ = known.interpreted.has_value();
  seenStart_ = time_.cycles();  // the block is run from here on
  if (poll_.logging || !poll_.replay.empty()) time_.slowNextBlock();
  return false;
}

void Shortcuts::readPassState(std::array<std::uint64_t, kPassRegisters>& registers) {
  static constexpr auto kIds = [] {
    std::array<Reg, kPassRegisters> ids{};
    std::size_t n = 0;
    for (const Reg r : kCoreRegisters) ids[n++] = r;
    for (const Reg r :
         {Reg::msp, Reg::psp, Reg::control, Reg::primask, Reg::basepri, Reg::faultmask, Reg::fpscr})
      ids[n++] = r;
    for (unsigned d = 0; d < 16; ++d) ids[n++] = doubleRegister(d);
    return ids;
  }();
  std::array<void*, kPassRegisters> pointers;
  registers.fill(0);  // the 32-bit ones fill the low half
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &registers[i];
  cpu_.readRegisters(kIds.data(), pointers.data(), static_cast<int>(kIds.size()));
}

bool Shortcuts::skipRepeatedPasses() {
  Passes& p = passes_;
  // The CPU stopped here for an event after skipping up to it: the same arrival again.
  if (time_.cycles() == p.skippedAt) return false;
  const std::array<std::uint64_t, 3> seen = {execution_.resumes(), execution_.exceptions().taken(),
                                             p.accesses};
  const bool closely = execution_.runWatchedClosely();
  const bool quiet = p.arrived && seen == p.seen && !closely;
  p.arrived = true;
  p.seen = seen;
  std::array<std::uint64_t, kPassRegisters> registers;
  const bool knownAsked = p.known && p.knownResumes == execution_.resumes() && !closely;
  if (knownAsked) {
    readPassState(registers);
    if (const std::optional<std::uint64_t> index = knownPassIndex(registers)) return skipKnownPasses(*index);
  }
  p.known = false;
  if (!quiet || p.wait > 0) {
    p.wait -= quiet ? 1 : 0;
    p.snapshot = false;
    return false;
  }
  if (!knownAsked) readPassState(registers);
  if (!p.snapshot) {
    p.registers = registers;
    p.sram.assign(cpu_.sram(), cpu_.sram() + kSramSize);
    p.snapshot = true;
    p.cycles = time_.cycles();
    p.instructions = time_.instructions();
    return false;
  }
  // The pass since the snapshot repeats it exactly, or but for its counts.
  p.counts = PassCounts{};
  const bool same = registers == p.registers && std::memcmp(cpu_.sram(), p.sram.data(), kSramSize) == 0;
  p.proof.reset();
  if (same || countsSinceSnapshot(registers, p.counts)) p.proof = proveCountedPass(registers, p.counts);
  if (!same && !p.proof) {
    p.backoff = std::min(2 * p.backoff + 1, 1023u);
    p.wait = p.backoff;
    p.snapshot = false;
    return false;
  }
  p.backoff = 0;
  p.passCycles = time_.cycles() - p.cycles;
  p.passInstructions = time_.instructions() - p.instructions;
  if (!p.proof) {
    // A pass the prover does not run: the snapshot stays, for the next arrival.
    p.cycles = time_.cycles();
    p.instructions = time_.instructions();
    return skipKnownPasses(0);
  }
  p.known = true;
  p.knownResumes = execution_.resumes();
  p.snapshot = false;
  return skipKnownPasses(same ? 0 : 1);
}

std::optional<std::uint64_t> Shortcuts::knownPassIndex(
    const std::array<std::uint64_t, kPassRegisters>& registers) const {
  const Passes& p = passes_;
  // The registers and the words the pass reads: the same, or counts all moved alike.
  std::optional<std::uint32_t> moved;
  const auto movedAlike = [&moved](std::uint32_t now, std::uint32_t before) {
    if (!moved) moved = now - before;
    return *moved == now - before;
  };
  for (std::size_t i = 0; i < registers.size(); ++i) {
    const bool count = i < 16 && ((p.counts.registers >> i) & 1);
    if (count ? !movedAlike(static_cast<std::uint32_t>(registers[i]),
                            static_cast<std::uint32_t>(p.registers[i]))
              : registers[i] != p.registers[i])
      return std::nullopt;
  }
  for (const PassWord& input : p.proof->end().inputs) {
    std::uint32_t now = 0;
    std::memcpy(&now, cpu_.sram() + (input.address - kSramBase), 4);
    if (input.counted ? !movedAlike(now, input.value) : now != input.value) return std::nullopt;
  }
  if (p.counts.step == 0) return 0;
  // The counts moved index * step (modulo 2^32): an odd step has an inverse.
  const std::uint32_t step = p.counts.step;
  if (!moved || (step & 1) == 0) return std::nullopt;
  std::uint32_t inverse = step;  // Newton's iteration, each doubling the bits that are right
  for (int i = 0; i < 4; ++i) inverse *= 2 - step * inverse;
  const std::uint32_t index = *moved * inverse;
  if (index > kMaxCountedPasses) return std::nullopt;
  return index;
}

bool Shortcuts::skipKnownPasses(std::uint64_t index) {
  Passes& p = passes_;
  // A pass's block starts come before the next pass's start: the passes
  // skipped end by the stop, where the CPU would have stopped at the head.
  std::uint64_t passes = (time_.stopCycles() - time_.cycles()) / p.passCycles;
  if (p.proof && passes != 0) {
    passes = p.proof->passesAlike(index, std::min(passes, kMaxCountedPasses));
    // What the last pass skipped leaves: the proven pass's end, its counts moved on.
    const PassEnd& end = p.proof->end();
    const auto moved = static_cast<std::uint32_t>((index + passes - 1) * p.counts.step);
    for (unsigned i = 0; i < end.r.size() && passes != 0; ++i) {
      if ((p.counts.registers >> i) & 1) cpu_.setReg(kCoreRegisters[i], end.r[i] + moved);
    }
    for (const PassWord& word : end.words) {
      const std::uint32_t value = word.value + (word.counted ? moved : 0);
      std::uint32_t now = 0;
      std::memcpy(&now, cpu_.sram() + (word.address - kSramBase), 4);
      if (passes != 0 && now != value && !cpu_.writeMemory(word.address, &value, 4))
        execution_.internalError("a word of main's loop outside SRAM at " + hex(word.address));
    }
  }
  time_.add(passes * p.passCycles, passes * p.passInstructions);
  p.skippedAt = time_.cycles();
  if (!execution_.stopDue()) return false;
  execution_.requestStop();
  return true;
}

bool Shortcuts::countsSinceSnapshot(const std::array<std::uint64_t, kPassRegisters>& registers,
                                    PassCounts& counts) const {
  const Passes& p = passes_;
  constexpr std::size_t kMaxCounts = 16;
  std::size_t found = 0;
  const auto step = [&](std::uint32_t now, std::uint32_t before) {
    const std::uint32_t d = now - before;
    if (found++ == 0) counts.step = d;
    return d == counts.step && found <= kMaxCounts;
  };
  // r0-r12 and LR may count; SP, xPSR and the rest must be as they were.
  for (std::size_t i = 0; i < registers.size(); ++i) {
    if (registers[i] == p.registers[i]) continue;
    if ((i > 12 && kCoreRegisters[i] != Reg::lr) || i >= kCoreRegisters.size() ||
        !step(static_cast<std::uint32_t>(registers[i]), static_cast<std::uint32_t>(p.registers[i])))
      return false;
    counts.registers |= static_cast<std::uint16_t>(1u << i);
  }
  const std::uint8_t* now = cpu_.sram();
  const std::uint8_t* before = p.sram.data();
  constexpr std::size_t kChunk = 256;
  for (std::size_t chunk = 0; chunk < kSramSize; chunk += kChunk) {
    if (std::memcmp(now + chunk, before + chunk, kChunk) == 0) continue;
    for (std::size_t at = chunk; at < chunk + kChunk; at += 4) {
      std::uint32_t a = 0;
      std::uint32_t b = 0;
      std::memcpy(&a, now + at, 4);
      std::memcpy(&b, before + at, 4);
      if (a == b) continue;
      if (!step(a, b)) return false;
      counts.words.push_back(kSramBase + static_cast<std::uint32_t>(at));
    }
  }
  return true;
}

std::optional<PassProof> Shortcuts::proveCountedPass(
    const std::array<std::uint64_t, kPassRegisters>& registers, const PassCounts& counts) {
  const Passes& p = passes_;
  PassStart start;
  start.head = p.head;
  for (std::size_t i = 0; i < start.r.size(); ++i) start.r[i] = static_cast<std::uint32_t>(p.registers[i]);
  start.xpsr = static_cast<std::uint32_t>(p.registers[start.r.size()]);
  start.sram = p.sram.data();
  if (flash_.empty()) {
    flash_.resize(kFlashSize);
    if (!cpu_.readMemory(0, flash_.data(), flash_.size())) execution_.internalError("flash unreadable");
  }
  start.readFlash = [this](std::uint32_t address, void* out, std::size_t size) {
    if (address >= kFlashSize || kFlashSize - address < size) return false;
    std::memcpy(out, flash_.data() + address, size);
    return true;
  };
  std::optional<PassProof> proof = provePass(start, counts);
  if (!proof) return proof;
  // The pass run here from the snapshot must end in this arrival's state.
  const PassEnd& end = proof->end();
  bool same = end.xpsr == static_cast<std::uint32_t>(registers[end.r.size()]);
  for (std::size_t i = 0; i < end.r.size(); ++i) same = same && end.r[i] == registers[i];
  for (const PassWord& word : end.words) {
    std::uint32_t now = 0;
    std::memcpy(&now, cpu_.sram() + (word.address - kSramBase), 4);
    same = same && now == word.value;
  }
  // (It may not: the pass run here ends where the code first comes back to
  // the head, the CPU's where a block starts there, which can be later.)
  if (!same) proof.reset();
  return proof;
}

void Shortcuts::fastForwardDelay(std::uint64_t address, const KnownBlock& known) {
  // Skip whole turns of the loop up to the next event; the turns still due run normally.
  const std::uint32_t r0 = cpu_.reg(Reg::r0);
  const std::uint64_t remaining = r0 == 0 ? (std::uint64_t{1} << 32) : r0;
  const std::uint64_t cycles = time_.cycles();
  const std::uint64_t stop = time_.stopCycles();
  if (remaining <= 1 || stop <= cycles || execution_.pointIn(address, address + known.timing.size)) return;
  // The turn that runs next on the CPU must start before the stop, as the block hook would have it.
  const std::uint64_t skip = std::min(remaining - 1, (stop - cycles - 1) / kDelayCyclesPerCount);
  if (skip == 0) return;
  cpu_.setReg(Reg::r0, static_cast<std::uint32_t>(remaining - skip));
  time_.add(skip * kDelayCyclesPerCount, skip * 2);
  execution_.ranBlock(*this, address, known, skip);
}

bool Shortcuts::pollTurn(std::uint64_t address, const KnownBlock& known) {
  const BlockTiming& block = known.timing;
  if (execution_.pointIn(address, address + block.size) || execution_.sramWatched()) {
    poll_.address = kNoBlock;  // every turn runs on the CPU, its SRAM reads seen
    return false;
  }
  // The registers the block may write, and the flags: all else stays as it was.
  std::array<Reg, kCoreRegisters.size()> ids;
  std::array<std::uint32_t, kCoreRegisters.size()> now{};  // zero past `count`: compared whole
  std::array<void*, kCoreRegisters.size()> pointers;
  int count = 0;
  for (unsigned mask = block.writtenRegisters; mask != 0; mask &= mask - 1)
    ids[count++] = kCoreRegisters[std::countr_zero(mask)];
  ids[count++] = Reg::xpsr;
  for (int i = 0; i < count; ++i) pointers[i] = &now[i];
  cpu_.readRegisters(ids.data(), pointers.data(), count);
  const std::uint64_t exceptions = execution_.exceptions().taken();
  if (poll_.address != address || poll_.exceptions != exceptions || poll_.written != block.writtenRegisters ||
      now != poll_.registers) {
    poll_.address = address;
    poll_.exceptions = exceptions;
    poll_.written = block.writtenRegisters;
    poll_.registers = now;
    poll_.reads.clear();
    poll_.logging = true;
    return false;
  }
  const std::uint64_t turnCycles = block.cycles + 1;  // with the taken branch back
  const auto& offsets = block.accessOffsets;
  Scheduler& scheduler = execution_.scheduler();
  for (;;) {
    if (execution_.stopDue()) {
      execution_.requestStop();
      return true;
    }
    if (poll_.reads.empty()) {
      // Nothing the turn reads can change before the next event: go straight there.
      const std::uint64_t turns = (time_.stopCycles() - time_.cycles() + turnCycles - 1) / turnCycles;
      time_.add(turns * turnCycles, turns * block.instructions);
      execution_.ranBlock(*this, address, known, turns);
      continue;
    }
    for (std::size_t i = 0; i < poll_.reads.size(); ++i) {
      const PollRead& last = poll_.reads[i];
      const Picos at =
          std::max(time_.timeAt(time_.cycles() + offsets[std::min(i, offsets.size() - 1)]), scheduler.now());
      const std::uint32_t value = execution_.readDevice(*last.region, last.offset, last.size, at);
      if (value != last.value) {
        // This turn runs on the CPU with the reads made so far; they start the new log.
        poll_.reads.resize(i + 1);
        poll_.reads[i].value = value;
        poll_.replay = poll_.reads;
        poll_.logging = true;
        return false;
      }
    }
    time_.add(turnCycles, block.instructions);
    execution_.ranBlock(*this, address, known, 1);
  }
}

// The interpreter's memory: the block's memory ops reach peripherals only,
// through the execution's access path.
struct Shortcuts::Peripherals {
  static constexpr std::size_t kMaxOps = kMaxBlockOps;
  Execution& execution;
  std::array<const Execution::Region*, kMaxOps>
      regions{};                                // of the block's memory ops, resolved at its start
  std::array<std::uint32_t, kMaxOps> values{};  // what its loads returned and its stores wrote
  std::uint32_t load(std::size_t n, std::uint32_t address, unsigned size) {
    const Execution::Region& r = *regions[n];
    values[n] = execution.readDevice(r, address - r.base, size, execution.time().accessTime());
    return values[n];
  }
  void store(std::size_t n, std::uint32_t address, std::uint32_t value, unsigned size) {
    const Execution::Region& r = *regions[n];
    values[n] = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    execution.writeDevice(r, address - r.base, values[n], size);
  }
};

void Shortcuts::interpret() {
  auto pc = static_cast<std::uint32_t>(interpretFrom_);
  interpretFrom_ = kNoBlock;
  CoreRegisters regs;
  std::array<void*, kInterpretedRegisters> pointers;
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &regs.r[i];
  cpu_.readRegisters(kCoreRegisters.data(), pointers.data(), static_cast<int>(pointers.size()));
  regs.nzcv = cpu_.reg(Reg::apsrNzcv);

  const BlockCache& blocks = execution_.blocks();
  Peripherals peripherals{execution_};
  CoreRegisters turnStart;  // the registers at the start of the block run last,
  bool loadsKnown = false;  // whose loads are in `peripherals.values`
  bool skipped = false;     // its turns were just skipped: the next one reads something new
  // The loop's turns, from its start to the branch back there from the block
  // that closed the loop, are recorded in turn_ step by step.
  const std::uint32_t loopStart = pc;
  const std::uint64_t loopEnd = lastBlock_;
  std::uint64_t stepBefore = loopEnd;  // the block of the last step made
  bool recorded = false;               // turn_ holds the whole turn that ends here
  turn_.clear();
  turn_.reserve(kMaxTurnSteps);
  for (;;) {
    const KnownBlock* block = blocks.inFlash(pc);
    if (block == nullptr || !block->interpreted) break;
    const InterpretedBlock& code = *block->interpreted;
    if (code.memoryOps.size() > Peripherals::kMaxOps) break;
    // What the block hook does at a block's start, in its order.
    time_.arriveAt(pc);
    if (execution_.breaksAt(pc) || execution_.pointIn(pc, pc + block->timing.size) || execution_.stopDue())
      break;
    bool reachable = true;
    for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
      peripherals.regions[n] = cpu_.regionAt(memoryAddress(code, n, regs));
      reachable = reachable && peripherals.regions[n] != nullptr;
    }
    if (!reachable) break;
    if (pc == loopStart && stepBefore == loopEnd) {
      if (recorded && replayTurns(pc, regs, peripherals) != 0) {
        // The interpreter goes on from a step's start, its loads not yet known.
        recorded = false;
        loadsKnown = false;
        skipped = false;
        turn_.clear();
        stepBefore = kNoBlock;
        continue;
      }
      recorded = true;
      turn_.clear();
    }
    TurnStep* step = nullptr;
    if (recorded && turn_.size() < kMaxTurnSteps) {
      step = &turn_.emplace_back(TurnStep{pc, block, 0, regs, peripherals.regions, {}, {}});
      for (std::size_t n = 0; n < code.memoryOps.size(); ++n)
        step->offsets[n] = memoryAddress(code, n, regs) - peripherals.regions[n]->base;
    } else {
      recorded = false;  // too long a turn to take from a record
    }
    // A polling block's turns repeat when it starts again with the registers
    // of its last turn, or when the turn it would make on what its loads
    // return now (peeked) ends at itself with the registers unchanged.
    const bool again = pc == lastBlock_ && loadsKnown && regs == turnStart;
    const std::uint64_t skippedTurns =
        !skipped && code.wordLoadsOnly && (again || repeatsAsPeeked(code, pc, regs, peripherals))
            ? skipRepeatedTurns(pc, *block, regs, peripherals)
            : 0;
    skipped = skippedTurns != 0;
    stepBefore = pc;
    if (step != nullptr) {
      step->skipped = skippedTurns;
      step->values = peripherals.values;
    }
    if (skipped) continue;
    time_.runBlock(pc, block->timing);
    execution_.ranBlock(*this, pc, *block, 1);
    lastBlock_ = pc;
    turnStart = regs;
    loadsKnown = true;
    pc = runBlock(code, regs, peripherals);
    if (step != nullptr) step->values = peripherals.values;
  }
  time_.leaveBlock();
  lastInterpreted_ = false;
  seenStart_ = time_.blockStartCycles();
  poll_.address = kNoBlock;
  cpu_.writeRegisters(kCoreRegisters.data(), pointers.data(), static_cast<int>(pointers.size()));
  cpu_.setReg(Reg::apsrNzcv, regs.nzcv);
  cpu_.setReg(Reg::pc, pc | 1);
}

bool Shortcuts::repeatsAsPeeked(const InterpretedBlock& code, std::uint32_t pc, const CoreRegisters& regs,
                                Peripherals& peripherals) {
  // No device is touched: the loads take the registers' side-effect-free values.
  struct Peeked {
    const std::array<std::uint32_t, Peripherals::kMaxOps>& values;
    std::uint32_t load(std::size_t n, std::uint32_t, unsigned) const { return values[n]; }
    void store(std::size_t, std::uint32_t, std::uint32_t, unsigned) const {}  // none: word loads only
  };
  for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
    const Execution::Region& r = *peripherals.regions[n];
    peripherals.values[n] = r.device->peek(memoryAddress(code, n, regs) - r.base);
  }
  CoreRegisters after = regs;
  Peeked memory{peripherals.values};
  return runBlock(code, after, memory) == pc && after == regs;
}

std::uint64_t Shortcuts::skipRepeatedTurns(std::uint32_t pc, const KnownBlock& block,
                                           const CoreRegisters& regs, const Peripherals& peripherals) {
  std::array<std::uint32_t, kMaxBlockOps> offsets{};
  const std::uint64_t turns = repeatingTurns(block, regs, peripherals, offsets);
  if (turns != 0) takeRepeatedTurns(pc, block, peripherals, offsets, turns);
  return turns;
}

std::uint64_t Shortcuts::repeatingTurns(const KnownBlock& block, const CoreRegisters& regs,
                                        const Peripherals& peripherals,
                                        std::array<std::uint32_t, kMaxBlockOps>& offsets) {
  const InterpretedBlock& code = *block.interpreted;
  const BlockTiming& timing = block.timing;
  const Scheduler& scheduler = execution_.scheduler();
  const std::uint64_t cycles = time_.cycles();
  const std::uint64_t turnCycles = timing.cycles + 1;  // with the taken branch back
  std::uint64_t turns =
      (time_.stopCycles() - cycles + turnCycles - 1) / turnCycles;  // starting before the stop
  const Picos nextDue = scheduler.nextDue();
  for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
    const Execution::Region& r = *peripherals.regions[n];
    offsets[n] = memoryAddress(code, n, regs) - r.base;
    const Picos steady = std::min(r.device->steadyUntil(offsets[n]), nextDue);
    const std::uint64_t at = cycles + timing.accessOffsets[std::min(n, timing.accessOffsets.size() - 1)];
    const std::uint64_t bound = time_.cyclesAt(steady);  // reads must come before this cycle
    if (bound <= at || time_.timeAt(at) < scheduler.now() ||
        r.device->peek(offsets[n]) != peripherals.values[n])
      return 0;
    turns = std::min(turns, (bound - at + turnCycles - 1) / turnCycles);
  }
  return turns;
}

void Shortcuts::takeRepeatedTurns(std::uint32_t pc, const KnownBlock& block, const Peripherals& peripherals,
                                  const std::array<std::uint32_t, kMaxBlockOps>& offsets, std::uint64_t turns,
                                  DeferredReads* deferred) {
  const InterpretedBlock& code = *block.interpreted;
  const BlockTiming& timing = block.timing;
  Scheduler& scheduler = execution_.scheduler();
  const std::uint64_t cycles = time_.cycles();
  const std::uint64_t turnCycles = timing.cycles + 1;
  const std::size_t ops = code.memoryOps.size();
  const auto readAt = [&](std::uint64_t turn, std::size_t n) {
    return time_.timeAt(cycles + turn * turnCycles +
                        timing.accessOffsets[std::min(n, timing.accessOffsets.size() - 1)]);
  };
  if (deferred != nullptr) {
    deferred->cycles = cycles;
    deferred->first = execution_.accessLog().reserve(turns * ops);
    scheduler.advanceTo(readAt(turns - 1, ops - 1));  // where noting the last read leaves it
  } else {
    // The skipped reads are noted as the CPU would have made them; unless the
    // record is on, only those that stay in the ring of recent accesses.
    for (std::uint64_t turn = execution_.accessLog().firstTurnToNote(turns, ops); turn < turns; ++turn) {
      for (std::size_t n = 0; n < ops; ++n) {
        scheduler.advanceTo(readAt(turn, n));
        execution_.note(*peripherals.regions[n], offsets[n], peripherals.values[n], 4, false);
      }
    }
  }
  time_.add(turns * turnCycles, turns * timing.instructions);
  execution_.ranBlock(*this, pc, block, turns);
}

void Shortcuts::placeDeferredReads(DeferredReads& deferred) {
  if (deferred.step == nullptr) return;
  const TurnStep& step = *deferred.step;
  const InterpretedBlock& code = *step.block->interpreted;
  const BlockTiming& timing = step.block->timing;
  const std::uint64_t turnCycles = timing.cycles + 1;
  const std::size_t ops = code.memoryOps.size();
  const std::uint64_t reads = step.skipped * ops;
  // Only those still in the ring.
  const std::uint64_t oldest = execution_.accessLog().oldestInRing();
  for (std::uint64_t i = oldest > deferred.first ? oldest - deferred.first : 0; i < reads; ++i) {
    const std::size_t n = i % ops;
    const Picos at = time_.timeAt(deferred.cycles + i / ops * turnCycles +
                                  timing.accessOffsets[std::min(n, timing.accessOffsets.size() - 1)]);
    execution_.accessLog().place(deferred.first + i, MmioAccess{at, step.regions[n]->base + step.offsets[n],
                                                                step.values[n], 4, false});
  }
  deferred.step = nullptr;
}

namespace {

// The instruction reads or writes register `r` (as runBlock runs it).
bool names(const ThumbInstruction& in, unsigned r) {
  switch (in.op) {
    case ThumbOp::kBranch:
      return false;
    case ThumbOp::kLoad:
    case ThumbOp::kStore:
      return in.rd == r || in.rn == r;
    case ThumbOp::kLsl:
    case ThumbOp::kLsr:
    case ThumbOp::kAsr:
      return in.rm == r || (in.writesRd && in.rd == r);
    case ThumbOp::kMov:
    case ThumbOp::kMvn:
      return (in.useRm && in.rm == r) || (in.writesRd && in.rd == r);
    default:  // the other ops read rn
      return in.rn == r || (in.useRm && in.rm == r) || (in.writesRd && in.rd == r);
  }
}

}  // namespace

std::uint64_t Shortcuts::replayTurns(std::uint32_t& pc, CoreRegisters& regs, Peripherals& peripherals) {
  if (turn_.empty()) return 0;
  const TurnStep& first = turn_.front();
  if (first.pc != pc || first.regs.nzcv != regs.nzcv) return 0;
  // The turn's count: the one register it changed, if any.
  constexpr std::size_t kNone = CoreRegisters{}.r.size();
  std::size_t count = kNone;
  for (std::size_t i = 0; i < regs.r.size(); ++i) {
    if (regs.r[i] == first.regs.r[i]) continue;
    if (count != kNone) return 0;
    count = i;
  }
  const bool counted = count != kNone;
  const std::uint32_t decrement = counted ? first.regs.r[count] - regs.r[count] : 0;
  // A turn makes the same steps again while the one SUBS that reads the
  // count sets the flags it set in the recorded turn. A load is checked
  // against its register before its block runs, so it must be its block's
  // only memory op (and a word: peek's).
  unsigned subtractions = 0;
  for (const TurnStep& step : turn_) {
    const InterpretedBlock& code = *step.block->interpreted;
    for (const ThumbInstruction& in : code.code) {
      if (!counted || !names(in, static_cast<unsigned>(count))) continue;
      if (step.skipped != 0 || in.op != ThumbOp::kSub || !in.setFlags || !in.writesRd || in.useRm ||
          in.rd != count || in.rn != count || in.imm != decrement)
        return 0;
      ++subtractions;
    }
    for (std::size_t n = 0; n < code.memoryOps.size() && step.skipped == 0; ++n) {
      const ThumbInstruction& in = code.code[code.memoryOps[n]];
      if (in.op == ThumbOp::kLoad &&
          (code.memoryOps.size() != 1 || in.size != 4 || (step.offsets[n] & 3) != 0))
        return 0;
    }
  }
  if (counted && subtractions != 1) return 0;
  const std::uint32_t countFlags = counted ? addOrSubtract(true, first.regs.r[count], decrement).nzcv : 0;

  // Code that holds a point is never taken; an observer of every block start
  // or of the blocks taken is asked at each step, as the interpreter does.
  const bool closely = execution_.runWatchedClosely();
  for (const TurnStep& step : turn_) {
    if (!closely &&
        (execution_.breaksAt(step.pc) || execution_.pointIn(step.pc, step.pc + step.block->timing.size)))
      return 0;
  }

  Scheduler& scheduler = execution_.scheduler();
  const bool defer = !execution_.accessLog().recording();
  DeferredReads deferred;
  std::uint64_t taken = 0;
  for (;;) {
    if (counted && addOrSubtract(true, regs.r[count], decrement).nzcv != countFlags) {
      placeDeferredReads(deferred);
      return taken;
    }
    const std::uint32_t moved = counted ? first.regs.r[count] - regs.r[count] : 0;  // since the record
    for (const TurnStep& step : turn_) {
      const KnownBlock& block = *step.block;
      const InterpretedBlock& code = *block.interpreted;
      // The block hook's checks at the block's start, as in interpret().
      time_.arriveAt(step.pc);
      bool same = (!closely || (!execution_.breaksAt(step.pc) &&
                                !execution_.pointIn(step.pc, step.pc + block.timing.size))) &&
                  !execution_.stopDue();
      if (same && step.skipped != 0) {
        peripherals.regions = step.regions;
        peripherals.values = step.values;
        std::array<std::uint32_t, kMaxBlockOps> offsets{};
        same = repeatingTurns(block, step.regs, peripherals, offsets) == step.skipped;
        if (same) {
          // The stretch before: only its reads this one's do not push out.
          DeferredReads before = deferred;
          takeRepeatedTurns(step.pc, block, peripherals, offsets, step.skipped, defer ? &deferred : nullptr);
          deferred.step = defer ? &step : nullptr;
          placeDeferredReads(before);
        }
      } else if (same) {
        if (!code.memoryOps.empty() && code.code[code.memoryOps[0]].op == ThumbOp::kLoad) {
          // The load's value at its cycle, with no event fired before it.
          const Picos at =
              std::max(time_.timeAt(time_.cycles() + block.timing.accessOffsets[0]), scheduler.now());
          same = at < scheduler.nextDue();
          if (same) {
            scheduler.advanceTo(at);
            same = step.regions[0]->device->peek(step.offsets[0]) == step.values[0];
          }
        }
        if (same) {
          time_.runBlock(step.pc, block.timing);
          execution_.ranBlock(*this, step.pc, block, 1);
          lastBlock_ = step.pc;
          for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
            const ThumbInstruction& in = code.code[code.memoryOps[n]];
            const Execution::Region& region = *step.regions[n];
            if (in.op == ThumbOp::kStore) {
              execution_.writeDevice(region, step.offsets[n], step.values[n], in.size);
            } else if (execution_.readDevice(region, step.offsets[n], in.size, time_.accessTime()) !=
                       step.values[n]) {
              execution_.internalError("a repeated turn's load read other than its peek at " +
                                       hex(region.base + step.offsets[n]));
            }
          }
        }
      }
      if (!same) {
        // The interpreter goes on from this step.
        pc = step.pc;
        regs = step.regs;
        if (counted) regs.r[count] -= moved;
        placeDeferredReads(deferred);
        return taken;
      }
      ++taken;
    }
    if (counted) regs.r[count] -= decrement;
  }
}

template <typename Archive>
void Shortcuts::visitState(Archive& archive) {
  // A poll read's register block by its base address.
  const auto reads = [this](Archive& a, PollRead& read) {
    std::uint32_t base = read.region ? read.region->base : 0;
    a(base, read.offset, read.size, read.value);
    if constexpr (Archive::kRestoring) {
      read.region = cpu_.regionAt(base);
      a.check(read.region != nullptr && read.region->base == base, "a poll read of no register block");
    }
  };
  archive(delayLoop_, paused_, poll_.address, poll_.exceptions, poll_.written, poll_.registers, poll_.logging,
          poll_.replayed, lastBlock_, lastInterpreted_, seenStart_, interpretFrom_);
  archive.items(poll_.reads, reads);
  archive.items(poll_.replay, reads);
  archive.check(poll_.replayed <= poll_.replay.size(), "a poll replay beyond its reads");
  archive(passes_.head, passes_.accesses, passes_.arrived, passes_.seen, passes_.snapshot, passes_.registers,
          passes_.sram, passes_.cycles, passes_.instructions, passes_.backoff, passes_.wait,
          passes_.skippedAt);
  archive.check(passes_.sram.empty() || passes_.sram.size() == kSramSize,
                "a main-loop pass's SRAM of another size");
  if constexpr (Archive::kRestoring) passes_.known = false;  // found again from the board restored
}

template void Shortcuts::visitState(StateWriter&);
template void Shortcuts::visitState(StateReader&);

}  // namespace fgsim
