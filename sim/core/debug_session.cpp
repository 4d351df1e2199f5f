#include "core/debug_session.h"

#include <algorithm>
#include <cstring>

#include "core/thumb_decoder.h"
#include "core/thumb_timing.h"
#include "core/unicorn_cpu.h"
#include "debug/cortex_m4f_registers.h"

namespace fgsim {

namespace {

namespace reg = cortex_m4f;

// The CPU's register for each gdb number (debug/cortex_m4f_registers.h).
std::optional<Reg> cpuRegister(int number) {
  if (number >= 0 && number <= 12) return coreRegister(static_cast<unsigned>(number));
  if (number >= reg::kD0 && number < reg::kFpscr)
    return doubleRegister(static_cast<unsigned>(number - reg::kD0));
  switch (number) {
    case reg::kSp:
      return Reg::sp;
    case reg::kLr:
      return Reg::lr;
    case reg::kPc:
      return Reg::pc;
    case reg::kXpsr:
      return Reg::xpsr;
    case reg::kMsp:
      return Reg::msp;
    case reg::kPsp:
      return Reg::psp;
    case reg::kPrimask:
      return Reg::primask;
    case reg::kBasepri:
      return Reg::basepri;
    case reg::kFaultmask:
      return Reg::faultmask;
    case reg::kControl:
      return Reg::control;
    case reg::kFpscr:
      return Reg::fpscr;
    default:
      return std::nullopt;
  }
}

// True if even one byte falls in peripheral or system control space. The end is computed in 64
// bits so that it cannot wrap: address 0xFFFFFFFF with length 1 ends at 0x100000000, not at 0.
bool inRegisterSpace(std::uint32_t address, std::uint32_t length) {
  const std::uint64_t end = std::uint64_t{address} + length;
  const auto overlaps = [&](std::uint64_t base, std::uint64_t size) {
    return address < base + size && end > base;
  };
  return overlaps(kPeripheralBase, kPeripheralSize) || overlaps(kScsBase, kScsSize);
}

}  // namespace

// The slice is the longest simulated time one resume() call runs before it returns to its caller.
DebugSession::DebugSession(Machine& machine, Monitor monitor, Picos slice)
    : machine_(machine), monitor_(std::move(monitor)), slice_(slice) {}

DebugSession::~DebugSession() { release(); }

void DebugSession::release() {
  removeHooks();  // the instruction hooks kept for points gone too
  execution().clearHalt();
  running_ = false;
}

bool DebugSession::readRegister(int number, std::uint64_t& value) {
  const auto id = cpuRegister(number);
  if (!id) return false;
  UnicornCpu& cpu = execution().cpu();
  if (reg::registerBytes(number) == 8) {
    void* out = &value;
    cpu.readRegisters(&*id, &out, 1);
    return true;
  }
  value = cpu.reg(*id);
  if (number == reg::kPc) value &= ~std::uint64_t{1};
  return true;
}

bool DebugSession::writeRegister(int number, std::uint64_t value) {
  if (!undo_) forgetHistory();  // the debugger changed the past it would go back to
  const auto id = cpuRegister(number);
  if (!id) return false;
  UnicornCpu& cpu = execution().cpu();
  if (reg::registerBytes(number) == 8) {
    void* in = &value;
    cpu.writeRegisters(&*id, &in, 1);
    return true;
  }
  if (value > 0xFFFFFFFFu) return false;
  const auto word = static_cast<std::uint32_t>(value);
  // The CPU runs Thumb code only: the PC's bit 0 is the Thumb state, not an address bit.
  cpu.setReg(*id, number == reg::kPc ? word | 1 : word);
  // As after an exception entry: Unicorn notices a new IPSR only when the flags are written.
  if (number == reg::kXpsr) cpu.setReg(Reg::apsrNzcv, cpu.reg(Reg::apsrNzcv));
  return true;
}

bool DebugSession::readMemory(std::uint32_t address, std::span<std::uint8_t> out) {
  const UnicornCpu& cpu = execution().cpu();
  // Goes byte by byte so that a range may cross between memory and device regions. A failure part
  // way leaves the earlier bytes already filled in.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(i);
    if (cpu.regionAt(at) != nullptr) {
      out[i] = static_cast<std::uint8_t>(cpu.read(at, 1));
    } else if (!cpu.readMemory(at, &out[i], 1)) {
      return false;
    }
  }
  return true;
}

bool DebugSession::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  forgetHistory();
  if (bytes.empty()) return true;
  UnicornCpu& cpu = execution().cpu();
  const std::uint64_t end = std::uint64_t{address} + bytes.size();
  if (const UnicornCpu::Region* region = cpu.regionAt(address)) {
    const std::size_t size = bytes.size();
    if ((size != 1 && size != 2 && size != 4) || address % size != 0 || end > region->base + region->size)
      return false;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), size);
    execution().writeDevice(*region, address - region->base, value, static_cast<unsigned>(size));
    return true;
  }
  if (address < kSramBase || end > std::uint64_t{kSramBase} + kSramSize) return false;
  return cpu.writeMemory(address, bytes.data(), bytes.size());
}

void DebugSession::startProgramming() {
  if (!programming_.empty()) return;
  programming_.resize(kFlashSize);
  execution().cpu().readMemory(kFlashBase, programming_.data(), programming_.size());
  if (imageFlash_.empty()) {
    imageFlash_ = programming_;
    imageShortcuts_ = machine_.options_.shortcuts;
  }
}

bool DebugSession::eraseFlash(std::uint32_t address, std::uint32_t length) {
  constexpr std::uint32_t kEraseBlock = 1024;
  if (address % kEraseBlock != 0 || length % kEraseBlock != 0 || address >= kFlashSize ||
      length > kFlashSize - address)
    return false;
  startProgramming();
  std::fill_n(programming_.begin() + address, length, std::uint8_t{0xFF});
  return true;
}

bool DebugSession::writeFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (address >= kFlashSize || bytes.size() > kFlashSize - address) return false;
  startProgramming();
  for (std::size_t i = 0; i < bytes.size(); ++i) programming_[address + i] &= bytes[i];
  return true;
}

bool DebugSession::finishFlash() {
  if (!programming_.empty()) programmed_ = std::move(programming_);
  programming_.clear();
  reset();
  return true;
}

bool DebugSession::insertBreakpoint(std::uint32_t address) {
  points_.insertBreakpoint(address);
  return true;
}

bool DebugSession::removeBreakpoint(std::uint32_t address) {
  if (!points_.removeBreakpoint(address)) return false;
  return true;
}

bool DebugSession::insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  if (!points_.insertWatchpoint(kind, address, length)) return false;
  if (inRegisterSpace(address, length))
    ++registerWatches_;
  else
    watchedMemory_.emplace_back(address, address + length - 1);
  return true;
}

bool DebugSession::removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  if (!points_.removeWatchpoint(kind, address, length)) return false;
  if (inRegisterSpace(address, length)) {
    --registerWatches_;
  } else {
    const auto range = std::find(watchedMemory_.begin(), watchedMemory_.end(),
                                 std::pair<std::uint32_t, std::uint32_t>{address, address + length - 1});
    if (range != watchedMemory_.end()) watchedMemory_.erase(range);
  }
  return true;
}

void DebugSession::removeHooks() {
  Execution& e = execution();
  for (const auto& [range, watch] : memoryWatches_) e.unwatchMemory(watch);
  memoryWatches_.clear();
  for (const auto& [address, watch] : instructionWatches_) e.unwatchCode(watch, address, address);
  instructionWatches_.clear();
  e.forget(*this);
  observed_ = 0;
  installed_ = HookPlan{};
}

DebugSession::HookPlan DebugSession::wantedHooks() const {
  HookPlan plan;
  plan.watching = registerWatches_ != 0;
  plan.code = plan.watching;
  if (!plan.code) {
    plan.stepping = stepping_;
    plan.instructions = points_.breakpointAddresses();
    const auto next = std::lower_bound(plan.instructions.begin(), plan.instructions.end(), stepNext_);
    if (stepping_ && (next == plan.instructions.end() || *next != stepNext_))
      plan.instructions.insert(next, stepNext_);
  }
  plan.memory = watchedMemory_;
  return plan;
}

unsigned DebugSession::eventsOf(const HookPlan& plan) {
  // With a hook on every instruction, only that hook stops the CPU before one.
  if (plan.code) return kBlockStarts | kEveryBlock | kInstructions | (plan.watching ? kAccesses : 0u);
  unsigned events = plan.stepping || !plan.instructions.empty() ? kBlockStarts | kPoints : 0u;
  if (plan.stepping) events |= kEveryBlock | kBlockRuns;
  return events;
}

void DebugSession::installHooks(const HookPlan& plan) {
  if (plan == installed_) return;
  Execution& e = execution();
  if (plan.code != installed_.code || plan.watching != installed_.watching) removeHooks();
  const bool sameBlocks =
      plan.stepping == installed_.stepping && plan.instructions == installed_.instructions;
  installed_ = plan;  // what watchesBlock and holdsPoint answer from, asked as the observer comes
  moveInstructionHooks(plan.instructions);
  const unsigned events = eventsOf(plan);
  if (events != observed_) {
    e.forget(*this);
    observed_ = events;
    if (events != 0) e.observe(*this);
  } else if (!sameBlocks) {
    e.blocks().reclassify();
  }
  moveMemoryHooks(plan.memory, plan.stepping);
}

void DebugSession::moveMemoryHooks(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& wanted,
                                   bool stepping) {
  Execution& e = execution();
  for (const auto& range : wanted)
    if (!memoryWatches_.contains(range))
      memoryWatches_[range] = e.watchMemory(*this, range.first, range.second, /*stops=*/true);
  installed_.memory = wanted;
  // Each change drops all translated code: a range gdb took out for the step
  // over a stop stays hooked for the continue that puts it back (it hits
  // nothing meanwhile); a continue without it drops the hook, which costs
  // every load and store its fast path.
  if (stepping && memoryWatches_.size() <= kKeptMemoryHooks) return;
  for (auto it = memoryWatches_.begin(); it != memoryWatches_.end();) {
    if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
      ++it;
      continue;
    }
    e.unwatchMemory(it->second);
    it = memoryWatches_.erase(it);
  }
}

void DebugSession::moveInstructionHooks(const std::vector<std::uint32_t>& wanted) {
  Execution& e = execution();
  for (const std::uint32_t address : wanted)
    if (!instructionWatches_.contains(address))
      instructionWatches_[address] = e.watchCode(*this, address, address);
  installed_.instructions = wanted;
  // A hook no longer wanted stays while few are (gdb removes its breakpoints
  // at every stop and steps over the one it stopped at, then puts them back):
  // each change translates the blocks there again, into fresh code-buffer
  // memory. It calls instruction() for nothing. Not beside the hook on every
  // instruction, which would call it twice.
  if (!installed_.code && instructionWatches_.size() <= kKeptInstructionHooks) return;
  for (auto it = instructionWatches_.begin(); it != instructionWatches_.end();) {
    if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      ++it;
      continue;
    }
    e.unwatchCode(it->second, it->first, it->first);
    it = instructionWatches_.erase(it);
  }
}

std::optional<StopReason> DebugSession::resume(ResumeMode mode) {
  if (const auto ended = endOfProgram()) {
    running_ = false;
    return ended;
  }
  if (mode == ResumeMode::reverseStep || mode == ResumeMode::reverseContinue) return reverse(mode);
  Execution& e = execution();
  if (!running_ && recording_ && !replaying_) {
    applyInputs();  // given here in the history gone back over: given again
    if (mode == ResumeMode::continueRun && nextInput_ < inputs_.size()) return forwardToInput();
    periodicCheckpoint();
  }
  if (!running_) {
    stepping_ = mode == ResumeMode::singleStep;
    resumePc_ = e.cpu().reg(Reg::pc) & ~1u;
    exceptionsAtResume_ = e.exceptions().taken();
    firstInstruction_ = true;
    skipBreak_ = true;
    // The CPU stops inside no IT block: a step from an IT goes past the instructions it makes conditional.
    std::uint16_t first = 0;
    e.cpu().readMemory(resumePc_, &first, sizeof first);
    stepNext_ = resumePc_ + (isWide(first) ? 4 : 2);
    for (unsigned n = itLength(first); n > 0; --n) {
      std::uint16_t halfword = 0;
      e.cpu().readMemory(stepNext_, &halfword, sizeof halfword);
      stepNext_ += isWide(halfword) ? 4 : 2;
    }
  }
  running_ = false;
  if (interruptRequested_.exchange(false)) return StopReason{StopReason::Kind::interrupted};
  installHooks(wantedHooks());
  stop_.reset();
  rewind_.reset();
  undo_.reset();
  e.clearHalt();
  const bool ran = e.run(std::min(machine_.now() + slice_, runLimit_));
  e.clearHalt();
  if (!ran) return endOfProgram();
  if (stop_) {
    if (undo_) undoWatchedInstruction();
    return stop_;
  }
  if (interruptRequested_.exchange(false)) return StopReason{StopReason::Kind::interrupted};
  running_ = true;
  if (recording_ && !replaying_) periodicCheckpoint();
  return std::nullopt;
}

std::optional<StopReason> DebugSession::endOfProgram() const {
  if (const auto status = machine_.exitCode())
    return StopReason{StopReason::Kind::exited, 0, WatchKind::write, *status};
  if (machine_.faulted())
    return StopReason{StopReason::Kind::fault, 0, WatchKind::write, 0, machine_.faultReport()};
  return std::nullopt;
}

// Records the stop and sets the time base to the moment before `address`. If a block of 10
// instructions was counted and the stop is before its fourth, the instruction count loses 10 and
// regains 3, and the cycles become the block's starting cycles plus those of the first 3.
void DebugSession::stopAt(std::uint64_t address, StopReason reason) {
  TimeBase& time = execution().time();
  // The block's cycles were counted at its start: count only those before `address`.
  if (time.counted(blockAddress_, blockSize_) && address >= blockAddress_ &&
      address < blockAddress_ + blockSize_) {
    const BlockTiming& whole = execution().blocks().known(blockAddress_, blockSize_).timing;
    BlockTiming before;
    if (address > blockAddress_) {
      const auto bytes = static_cast<std::uint32_t>(address - blockAddress_);
      // Times the part of the block before the stop as a block of its own.
      std::vector<std::uint16_t> code(bytes / 2 + 1, 0);
      execution().cpu().readMemory(static_cast<std::uint32_t>(blockAddress_), code.data(), bytes);
      before = timeBlock(code.data(), bytes);
    }
    rewind_ = Rewind{time.blockStartCycles() + before.cycles,
                     time.instructions() - whole.instructions + before.instructions, address};
  } else {
    // The current block is not in the counts, so there is nothing to take back.
    rewind_ = Rewind{time.cycles(), time.instructions(), address};
  }
  time.rewind(rewind_->cycles, rewind_->instructions, rewind_->address);
  stop_ = std::move(reason);
  execution().halt();
}

bool DebugSession::watchHit(std::uint32_t address, unsigned size, bool write) {
  if (stop_) return true;  // the rest of the instruction stopped at reaches no model
  if (passWatch_ && instruction_ == resumePc_) return false;
  const auto hit = points_.watched(address, size, write);
  if (!hit) return false;
  if (!installed_.code) {
    // The CPU stops right after this access: the instruction found from the
    // running block, whose start the time base knows.
    instruction_ = execution().accessingInstruction(write, address);
    blockAddress_ = execution().time().blockAddress();
    const KnownBlock* block = execution().blocks().inFlash(blockAddress_);
    blockSize_ = block != nullptr ? block->timing.size : 0;
  }
  // The access happens before the instruction writes any register: they are its starting state.
  Undo undo;
  for (int number = 0; number < reg::kRegisterCount; ++number) readRegister(number, undo.registers[number]);
  undo.pc = static_cast<std::uint32_t>(instruction_);
  if (write && !inRegisterSpace(address, size)) {
    undo.savedAddress = address;
    undo.savedBytes.resize(size);
    execution().cpu().readMemory(address, undo.savedBytes.data(), size);
  }
  undo_ = std::move(undo);
  StopReason reason{StopReason::Kind::watchpoint};
  reason.watchAddress = hit->address;
  reason.watchKind = hit->kind;
  stopAt(instruction_, std::move(reason));
  return true;
}

bool DebugSession::beforeRead(const Region& region, std::uint32_t offset, unsigned size,
                              std::uint32_t& value) {
  if (!watchHit(region.base + offset, size, false)) return false;
  value = execution().cpu().read(region.base + offset, size);  // the side-effect-free peek
  return true;
}

void DebugSession::undoWatchedInstruction() {
  // r0-r12, SP, LR and xPSR, the FP registers: what a load or store can change; then the PC.
  for (int number = 0; number < reg::kRegisterCount; ++number) {
    if (number == reg::kPc || (number >= reg::kMsp && number <= reg::kControl)) continue;
    writeRegister(number, undo_->registers[number]);
  }
  writeRegister(reg::kPc, undo_->pc);
  if (!undo_->savedBytes.empty())
    execution().cpu().writeMemory(undo_->savedAddress, undo_->savedBytes.data(), undo_->savedBytes.size());
  undo_.reset();
}

void DebugSession::blockStarts(std::uint64_t address, std::uint32_t size) {
  blockAddress_ = address;
  blockSize_ = size;
  // Only here, before the block's first instruction, does xPSR hold the IT
  // state: the engine clears it while the block runs.
  itBlock_ = address;
  itLeft_ = itStateLength(execution().cpu().reg(Reg::xpsr));
  if (!stepping_ || installed_.code || stop_) return;
  // The step's own instruction starts the first block (unless an exception came first).
  if (firstInstruction_ && address == resumePc_ && execution().exceptions().taken() == exceptionsAtResume_)
    return;
  // A block the engine started inside an IT block (it ends blocks at a
  // page's end): the step stops after the IT block, at stepNext_, as the
  // engine, which cannot stop inside one, would have it.
  if (itLeft_ > 0) return;
  // Its start counted (the branch there), as a stop inside it would have it.
  execution().time().arriveAt(address);
  stopAt(address, StopReason{StopReason::Kind::stepped});
}

void DebugSession::blockRuns(std::uint64_t address, const KnownBlock&, std::uint64_t) {
  if (address == resumePc_ && execution().exceptions().taken() == exceptionsAtResume_)
    firstInstruction_ = false;
}

bool DebugSession::insideItBlock(std::uint32_t address) {
  // Decoded from the running block's start (the time base's), with the IT
  // state the block started in: the engine ends a block at a page's end even
  // inside an IT block, and an exception returns into one.
  std::uint32_t at = static_cast<std::uint32_t>(execution().time().blockAddress());
  if (address < at || address - at > 4096) return false;  // no block of ours is that long
  unsigned conditional = at == itBlock_ ? itLeft_ : 0;    // instructions still under the last IT
  while (at < address) {
    std::uint16_t halfword = 0;
    if (!execution().cpu().readMemory(at, &halfword, sizeof halfword)) return false;
    conditional = conditional > 0 ? conditional - 1 : itLength(halfword);
    at += isWide(halfword) ? 4 : 2;
  }
  return conditional > 0;
}

void DebugSession::instruction(std::uint64_t address) {
  // The execution stops the CPU before this instruction when a stop was requested.
  if (stop_) {
    // Past the instruction a watchpoint stopped: nothing more runs, nothing more counts.
    execution().time().rewind(rewind_->cycles, rewind_->instructions, rewind_->address);
    return;
  }
  if (execution().stopRequested()) return;
  instruction_ = address;
  if (stepping_ && !installed_.code) {
    // Only the instruction after the step's is hooked (or a breakpoint, passed):
    // a branch's target is a block start (blockStarts).
    if (address == stepNext_ && !firstInstruction_) stopAt(address, StopReason{StopReason::Kind::stepped});
    return;
  }
  const auto at = static_cast<std::uint32_t>(address);
  // A step or breakpoint inside an IT block stops after it.
  if (stepping_) {
    if (firstInstruction_ && address == resumePc_ &&
        execution().exceptions().taken() == exceptionsAtResume_) {
      firstInstruction_ = false;
      skipBreak_ = false;
      return;
    }
    if (!insideItBlock(at)) stopAt(address, StopReason{StopReason::Kind::stepped});
    return;
  }
  if (!points_.breaksAt(at)) return;
  if (skipBreak_ && address == resumePc_) {
    skipBreak_ = false;
    return;
  }
  if (!insideItBlock(at)) stopAt(address, StopReason{StopReason::Kind::breakpoint});
}

void DebugSession::reset() {
  forgetHistory();
  // The subscriptions belong to the execution the reset replaces.
  memoryWatches_.clear();
  instructionWatches_.clear();
  observed_ = 0;
  installed_ = HookPlan{};
  if (!programmed_.empty()) machine_.options_.shortcuts = imageShortcuts_ && programmed_ == imageFlash_;
  machine_.reset();
  if (!programmed_.empty()) {
    execution().cpu().writeMemory(kFlashBase, programmed_.data(), programmed_.size());
    execution().resetCpu();
  }
  running_ = false;
  stop_.reset();
  undo_.reset();
}

MonitorAnswer DebugSession::monitor(const std::string& command) {
  if (command == "reverse on" || command == "reverse off")
    return {reverseMonitor(command == "reverse on"), true};
  const std::string word = command.substr(0, command.find(' '));
  if (word == "touch" || word == "down" || word == "move" || word == "up" || word == "type") {
    if (recording_) return recordInput(command);
  }
  // A board from elsewhere: no going back past it.
  if (word == "restore") forgetHistory();
  if (!monitor_) return {"unknown monitor command '" + command + "'\n", false};
  MonitorAnswer answer = monitor_(command);
  if (command == "help" && answer.ok)
    answer.text += "  reverse on|off                    reverse execution: checkpoints kept, inputs logged\n";
  return answer;
}

}  // namespace fgsim
