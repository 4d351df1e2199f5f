/*
 * Drives the CPU in slices: run() fires due events, enters a due exception and starts the engine,
 * which calls the static hooks here until it stops. The block hook charges cycles to the time base
 * and decides at a block's start whether to stop; device accesses take their time from the same
 * base and may move the next stop. Hooks leave their outcome in shared state such as
 * stopRequested_, halted_, exitCode_ and the fault report, which run() reads once the engine has
 * returned. Observers sit in one list per event, and a bit for each lets a cached block remember
 * who watches it.
 */
#include "core/execution.h"

#include <algorithm>
#include <cstdio>

#include "base/internal_error.h"
#include "core/semihosting.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kResetLr = 0xFFFFFFFF;  // a return from the reset handler faults
constexpr std::uint32_t kShcsr = 0xE000ED24;    // which configurable faults the firmware enabled

// The end of the symbol's extent: address 0x20000100 with size 0x400 gives 0x20000500. Without the
// symbol, the depth is measured from the initial SP.
std::uint32_t stackTop(const ElfImage& elf, std::uint32_t resetSp) {
  const Symbol* stack = elf.find("pui32Stack");
  return stack ? stack->address + stack->size : resetSp;
}

}  // namespace

// The members are initialised in the order the class declares them, and this relies on it:
// systemClockHz_ must be set before time_ calls it, and cpu_ must hold the loaded flash before
// stack_ reads word 0 from it.
Execution::Execution(const ElfImage& elf, const std::string& elfPath, Scheduler& scheduler, Nvic& nvic,
                     std::function<std::uint32_t()> systemClockHz)
    : elf_(elf),
      scheduler_(scheduler),
      nvic_(nvic),
      systemClockHz_(std::move(systemClockHz)),
      cpu_(elf, elfPath, {&onRead, &onWrite, this}),
      time_(scheduler, systemClockHz_()),
      stack_(stackTop(elf, cpu_.read(kFlashBase, 4))),
      exceptions_(cpu_, nvic, time_, stack_,
                  [this](const std::string& what, std::uint32_t pc) { fault(what, pc); }),
      blocks_(cpu_, [this](std::uint64_t address, KnownBlock& known) {
        // Built from nothing each time, so that bits of observers forgotten since do not linger.
        // The result is true when a start of this block has something to check: it changes the
        // interrupt mask, is watched, or is a fault handler's entry.
        known.watchers = 0;
        for (const Subscriber& s : observers_) {
          if ((s.observer->events() & ExecutionObserver::kEveryBlock) ||
              s.observer->watchesBlock(address, known))
            known.watchers |= s.bit;
        }
        return known.timing.changesMask || known.watchers != 0 ||
               std::find(faultHandlers_.begin(), faultHandlers_.end(), address) != faultHandlers_.end();
      }) {
  nvic.onChange([this] { checkInterruptsNext(); });
  const char* handlers[] = {"NmiSR", "FaultISR", "IntDefaultHandler"};
  // A handler the ELF lacks keeps address 0, which checkBlock() and breaksAt() pass over.
  for (unsigned i = 0; i < faultHandlers_.size(); ++i) {
    if (const Symbol* s = elf.find(handlers[i])) faultHandlers_[i] = s->address;
  }
  cpu_.addBlockHook(&onBlock, this);
  cpu_.addInterruptHook(&onInterrupt, this);
  cpu_.addBadAccessHook(&onBadAccess, this);
  resetCpu();
}

void Execution::resetCpu() {
  const std::uint32_t sp = cpu_.read(kFlashBase, 4);
  const std::uint32_t pc = cpu_.read(kFlashBase + 4, 4);
  cpu_.setReg(Reg::msp, sp);
  cpu_.setReg(Reg::sp, sp);
  cpu_.setReg(Reg::lr, kResetLr);
  cpu_.setReg(Reg::pc, pc | 1);
  time_.continueAt(pc & ~1u);
}

Execution::~Execution() = default;

// Forgetting first makes a second registration replace the first instead of doubling its calls;
// the observer then moves to the end of the order. Its events() are asked only here, so a later
// change of them takes effect when it registers again.
void Execution::observe(ExecutionObserver& observer) {
  forget(observer);
  std::uint32_t used = 0;
  for (const Subscriber& s : observers_) used |= s.bit;
  if (used == ~std::uint32_t{0}) throw InternalError("more than 32 observers of the run");
  // Picks the lowest free bit: used 0b1011 gives 0b0100, the gap a forgotten observer left. The
  // check above guarantees that there is one.
  const Subscriber subscriber{&observer, ~used & (used + 1)};
  const unsigned events = observer.events();
  const bool watchedInstructions = !instructions_.empty();
  observers_.push_back(subscriber);
  const auto subscribe = [&](unsigned event, std::vector<Subscriber>& list) {
    if (events & event) list.push_back(subscriber);
  };
  subscribe(ExecutionObserver::kBlockStarts, blockStarts_);
  subscribe(ExecutionObserver::kTakeBlocks, takeBlocks_);
  subscribe(ExecutionObserver::kBlockRuns, blockRuns_);
  subscribe(ExecutionObserver::kTakenBlocks, takenBlocks_);
  subscribe(ExecutionObserver::kEveryBlock, everyBlock_);
  subscribe(ExecutionObserver::kInstructions, instructions_);
  subscribe(ExecutionObserver::kAccesses, accesses_);
  subscribe(ExecutionObserver::kSlices, slices_);
  subscribe(ExecutionObserver::kExceptions, exceptionObservers_);
  subscribe(ExecutionObserver::kPoints, points_);
  if (events & ExecutionObserver::kEveryBlock) time_.slowNextBlock();
  // The watcher bits kept with the cached blocks describe the previous set of observers, and a bit
  // may have passed to a new owner.
  blocks_.reclassify();
  // The engine's hook serves all instruction observers, so only the step from none to one installs
  // it; forget() mirrors this on the way back to none.
  if (!watchedInstructions && !instructions_.empty()) instructionsWatchedChanged();
}

void Execution::forget(ExecutionObserver& observer) {
  const auto registered = std::find_if(observers_.begin(), observers_.end(),
                                       [&](const Subscriber& s) { return s.observer == &observer; });
  if (registered == observers_.end()) return;
  const bool watchedInstructions = !instructions_.empty();
  for (auto* list : {&observers_, &blockStarts_, &takeBlocks_, &blockRuns_, &takenBlocks_, &everyBlock_,
                     &instructions_, &accesses_, &slices_, &exceptionObservers_, &points_}) {
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const Subscriber& s) { return s.observer == &observer; }),
                list->end());
  }
  blocks_.reclassify();
  if (watchedInstructions && instructions_.empty()) instructionsWatchedChanged();
}

// The engine builds hook calls into the code it translates, so existing translations have to go
// for a hook to appear or vanish. Every observer is told, not just those on the instruction list.
void Execution::instructionsWatchedChanged() {
  const bool on = !instructions_.empty();
  if (on)
    instructionHook_ = cpu_.addCodeHook(&onInstruction, this);
  else if (instructionHook_)
    cpu_.removeHook(*instructionHook_);
  if (!on) instructionHook_.reset();
  cpu_.dropTranslations();
  for (const Subscriber& s : observers_) s.observer->instructionsWatched(on);
}

HookId Execution::watchMemory(ExecutionObserver& observer, std::uint32_t begin, std::uint32_t end,
                              bool stops) {
  const HookId id = cpu_.addMemoryHook(&onMemory, &observer, begin, end);
  cpu_.dropTranslations();
  // The flag is kept with the id so that unwatchMemory() can take back the right count:
  // memoryWatchesUnseen_ covers just the watches that do not stop, and runWatchedClosely() forbids
  // skipping code while it is not zero.
  memoryWatches_[id] = stops;
  memoryWatchesUnseen_ += stops ? 0 : 1;
  return id;
}

// The id must come from watchMemory() and still be in place, as its entry is looked up and used
// directly.
void Execution::unwatchMemory(HookId watch) {
  cpu_.removeHook(watch);
  const auto entry = memoryWatches_.find(watch);
  memoryWatchesUnseen_ -= entry->second ? 0 : 1;
  memoryWatches_.erase(entry);
  cpu_.dropTranslations();
}

HookId Execution::watchCode(ExecutionObserver& observer, std::uint32_t begin, std::uint32_t end) {
  // The hook keeps a raw pointer to this object, so it lives on the heap at a fixed address and
  // codeWatches_ owns it until unwatchCode().
  auto watch = std::make_unique<CodeWatch>(CodeWatch{this, &observer});
  const HookId id = cpu_.addCodeHook(&onWatchedCode, watch.get(), begin, end);
  codeWatches_[id] = std::move(watch);
  // The watched range includes `end`, hence the + 1: a breakpoint with begin and end both 0x200
  // drops the range from 0x200 to 0x201.
  cpu_.dropTranslations(begin, end + 1);
  return id;
}

void Execution::unwatchCode(HookId watch, std::uint32_t begin, std::uint32_t end) {
  cpu_.removeHook(watch);
  // The engine may call a deleted hook until the drop below has run its empty start.
  const auto entry = codeWatches_.find(watch);
  const std::unique_ptr<CodeWatch> kept = std::move(entry->second);
  codeWatches_.erase(entry);
  cpu_.dropTranslations(begin, end + 1);
}

void Execution::writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size) {
  const Picos t = time_.accessTime();
  // Events due by the access's own cycle fire first, so the device is written in the state it has
  // at that moment and not in the one at the block's start.
  scheduler_.runUntil(t);
  // A static flag that the register store sets during an access; cleared here so that an earlier
  // access is not reported again.
  RegisterStore::unmodelledAccess = Unmodelled::none;
  region.device->write(offset, value, size);
  if (RegisterStore::unmodelledAccess != Unmodelled::none) unmodelled(region, offset, value, true);
  note(region, offset, value, size, true);
  // A write to system control may have changed the clock, so the new rate applies from the cycle
  // of this access on and not from the block's start.
  if (region.base + offset >= kSysCtlBase && region.base + offset < kSysCtlEnd)
    time_.setClock(systemClockHz_(), time_.cyclesAt(t));
  // The write may have brought the next event nearer or moved it away.
  time_.updateStop();
}

void Execution::unmodelled(const Region& region, std::uint32_t offset, std::uint32_t value, bool write) {
  // The log is asked first, so an access is counted even when there is nobody to report it to.
  if (!log_.noteUnmodelled(region.base + offset) || !guestErrors_) return;
  char where[64];
  std::snprintf(where, sizeof where, "%s+0x%03x (%s)", region.name.c_str(), static_cast<unsigned>(offset),
                hex(region.base + offset).c_str());
  const std::string access = write ? "write of " + hex(value) + " to " : "read of ";
  guestErrors_(RegisterStore::unmodelledAccess == Unmodelled::reserved
                   ? "fgsim: " + access + "the reserved offset " + where +
                         ": no register there, kept and read back (first access; more are counted in stats)"
                   : "fgsim: " + access + where +
                         ", a register fgsim does not model: kept and read back (first "
                         "access; more are counted in stats)");
}

// The first observer whose beforeRead() returns true supplies the value: the device is not read,
// its side effects and the log entry do not happen, and no observer gets afterRead().
std::uint64_t Execution::onRead(void*, std::uint64_t offset, unsigned size, void* region) {
  const Region& r = *static_cast<Region*>(region);
  Execution& e = *static_cast<Execution*>(r.owner);
  const auto at = static_cast<std::uint32_t>(offset);
  std::uint32_t value = 0;
  for (const Subscriber& s : e.accesses_)
    if (s.observer->beforeRead(r, at, size, value)) return value;
  value = e.readDevice(r, at, size, e.time_.accessTime());
  for (const Subscriber& s : e.accesses_) s.observer->afterRead(r, at, size, value);
  return value;
}

// An observer that returns true from beforeWrite() swallows the write: neither the device nor the
// log sees it.
void Execution::onWrite(void*, std::uint64_t offset, unsigned size, std::uint64_t value, void* region) {
  const Region& r = *static_cast<Region*>(region);
  Execution& e = *static_cast<Execution*>(r.owner);
  const auto at = static_cast<std::uint32_t>(offset);
  for (const Subscriber& s : e.accesses_)
    if (s.observer->beforeWrite(r, at, size)) return;
  e.writeDevice(r, at, static_cast<std::uint32_t>(value), size);
}

void Execution::onBlock(void*, std::uint64_t address, std::uint32_t size, void* self) {
  // The common path: a flash block that needs no check but the stop.
  Execution& e = *static_cast<Execution*>(self);
  const KnownBlock* known = e.blocks_.inFlash(address);
  // A start whose size differs from the cached one, or one the time base will not run as plain,
  // falls through to the full checks.
  if (known != nullptr && known->plainSize == size && e.time_.runPlainBlock(address, known->timing)) return;
  e.block(address, size);
}

void Execution::block(std::uint64_t address, std::uint32_t size) {
  checkBlock(address, size);
  // The stop was asked for before this block ran; run() may need the address to put the PC back
  // there.
  if (stopRequested_) stoppedBefore_ = address;
}

void Execution::checkBlock(std::uint64_t address, std::uint32_t size) {
  time_.fastBlocks(everyBlock_.empty());
  const KnownBlock& known = blocks_.known(address, size);
  for (const Subscriber& s : blockStarts_)
    if (known.watchers & s.bit) s.observer->blockStarts(address, size);
  time_.arriveAt(address);
  // A blockStarts() observer may have halted the run just now; the block is then neither counted
  // nor charged.
  if (halted_) return;
  // True for the rest of a block that the CPU was stopped inside. The uncut run would have no
  // block start here, so no stop is made at it either.
  const bool tail = time_.leaveInside();
  for (const std::uint32_t handler : faultHandlers_) {
    if (handler != 0 && address == handler) {
      const auto symbol = elf_.containing(handler);
      fault("entered " + (symbol ? symbol->name : hex(handler)), static_cast<std::uint32_t>(address));
      return;
    }
  }
  if (tail) {
    // The uncut run checks the next block start: it must not take the common path.
    if (irqCheck_) time_.slowNextBlock();
  } else if (stopDue()) {
    requestStop();
    return;
  }
  // The first observer to take the block ends the matter: the run is not reported to blockRuns()
  // here and its cycles are not charged below.
  for (const Subscriber& s : takeBlocks_)
    if (s.observer->takeBlock(address, known)) return;
  for (const Subscriber& s : blockRuns_)
    if (known.watchers & s.bit) s.observer->blockRuns(address, known, 1);
  const BlockTiming& timing = known.timing;
  time_.runBlock(address, timing);
  // This hook runs before the block's instructions, so an interrupt they unmask can be seen at the
  // next block start at the earliest.
  if (timing.changesMask) checkInterruptsNext();
}

void Execution::onInstruction(void*, std::uint64_t address, std::uint32_t, void* self) {
  Execution& e = *static_cast<Execution*>(self);
  for (const Subscriber& s : e.instructions_) s.observer->instruction(address);
  // requestStop() leaves the engine running while instructions are watched; the stop is carried
  // out here, after every instruction observer has heard of this address.
  if (e.stopRequested_) e.cpu_.stop();
}

void Execution::onWatchedCode(void*, std::uint64_t address, std::uint32_t, void* watch) {
  const CodeWatch& w = *static_cast<CodeWatch*>(watch);
  Execution& e = *w.execution;
  // Starts of the engine outside a slice are not the program running, so the observer must not
  // hear of them.
  if (!e.inSlice_) return;
  w.observer->instruction(address);
  if (!e.stopRequested_) return;
  e.cpu_.stop();
  e.stoppedBefore_.reset();  // the engine stops before this instruction, its PC there
}

void Execution::onMemory(void* observer, bool write, std::uint32_t address, unsigned size) {
  static_cast<ExecutionObserver*>(observer)->memoryAccess(address, size, write);
}

// Handles an exception return first, then a BKPT that proves to be a semihosting call; whatever is
// left is a fault, since this code delivers no such exception to the firmware.
void Execution::onInterrupt(void*, std::uint32_t intno, void* self) {
  Execution& e = *static_cast<Execution*>(self);
  if (intno == kEngineExceptionExit) {
    e.exceptions_.returnFromException();
    for (const Subscriber& s : e.exceptionObservers_) s.observer->exceptionReturned();
    return;
  }
  if (intno == kEngineBreakpoint && e.semihostingCall()) return;
  static const char* const kinds[] = {
      "", "undefined instruction", "supervisor call", "prefetch abort", "data abort", "", "", "breakpoint"};
  // The bound is tested before the table is read. Numbers without a name get a generic text: 5
  // becomes "CPU exception 5".
  const std::string kind =
      intno < 8 && kinds[intno][0] != '\0' ? kinds[intno] : "CPU exception " + std::to_string(intno);
  e.fault(kind, e.cpu_.reg(Reg::pc),
          intno == 1 ? cpuFaultStatus(CpuFault::undefined, 0, e.cpu_.read(kShcsr, 4)) : std::string());
}

// A call reported as a fault also returns true, which keeps onInterrupt() from raising a second
// fault for the same breakpoint.
bool Execution::semihostingCall() {
  const std::uint32_t pc = cpu_.reg(Reg::pc) & ~1u;
  std::uint16_t instruction = 0;
  if (!cpu_.readMemory(pc, &instruction, sizeof instruction)) return false;
  const std::uint32_t r1 = cpu_.reg(Reg::r1);
  const auto call = semihosting::decode(instruction, cpu_.reg(Reg::r0), r1,
                                        [this](std::uint32_t address, std::uint32_t(&words)[2]) {
                                          return cpu_.readMemory(address, words, sizeof words);
                                        });
  switch (call.kind) {
    case semihosting::Call::Kind::notSemihosting:
      return false;
    case semihosting::Call::Kind::exit:
      exitCode_ = call.exitCode;
      requestStop();
      return true;
    case semihosting::Call::Kind::unsupported:
      fault(
          "semihosting call " + hex(cpu_.reg(Reg::r0)) + " (fgsim takes only SYS_EXIT and SYS_EXIT_EXTENDED)",
          pc);
      return true;
    case semihosting::Call::Kind::noBlock:
      fault("semihosting SYS_EXIT_EXTENDED with its block at " + hex(r1) + ", where there is no memory", pc);
      return true;
  }
  return false;
}

bool Execution::onBadAccess(void* self, BadAccess kind, std::uint32_t address, int size, std::int64_t value) {
  Execution& e = *static_cast<Execution*>(self);
  std::string what;
  const bool write = kind == BadAccess::writeProtected || kind == BadAccess::writeUnmapped;
  // On a fetch the bad address is itself the PC; for data, the instruction has to be searched for
  // in the running block.
  const std::uint32_t pc = kind == BadAccess::fetch ? address : e.accessingInstruction(write, address);
  const CpuFault fault = kind == BadAccess::fetch ? CpuFault::fetch
                         : write                  ? CpuFault::dataWrite
                                                  : CpuFault::dataRead;
  switch (kind) {
    case BadAccess::writeProtected:
      what = "write to flash at " + hex(address);
      break;
    case BadAccess::fetch:
      what = "instruction fetch from " + hex(address);
      break;
    case BadAccess::writeUnmapped:
      what = "write of " + hex(static_cast<std::uint32_t>(value)) + " to unmapped " + hex(address);
      break;
    case BadAccess::readUnmapped:
      what = "read from unmapped " + hex(address);
      break;
  }
  what += " (" + std::to_string(size) + " bytes)";
  e.refusedAt_ = pc;
  e.fault(what, pc, cpuFaultStatus(fault, address, e.cpu_.read(kShcsr, 4)));
  return false;
}

std::uint32_t Execution::accessingInstruction(bool write, std::uint32_t address) const {
  // The engine's PC inside its access callbacks is the running block's start.
  const std::uint32_t start = cpu_.reg(Reg::pc) & ~1u;
  const KnownBlock* known = blocks_.inFlash(start);
  // A known block of 20 bytes gives 10 halfwords, never more than 64. For an unknown one 64 are
  // tried, then 32, 16 and so on until the read succeeds, so code close to the end of memory can
  // still be examined.
  std::array<std::uint16_t, 64> code{};
  std::uint32_t halfwords =
      known ? std::min<std::uint32_t>(known->timing.size / 2, code.size()) : code.size();
  while (halfwords > 0 && !cpu_.readMemory(start, code.data(), 2 * halfwords)) halfwords /= 2;
  const auto reg = [this](unsigned n) { return cpu_.reg(n == 13 ? Reg::sp : coreRegister(n)); };
  return faultingInstruction(std::span(code.data(), halfwords), start, write, address, reg);
}

// Gathers the place, the active exception with its handler, and the time while the CPU still
// stands at the failure. It returns normally, so a caller must itself leave the path it was on.
void Execution::fault(const std::string& what, std::uint32_t pc, const std::string& status) {
  const unsigned exception = nvic_.activeException();
  const std::optional<std::uint32_t> handler = exceptions_.vector(exception);
  const FaultPlace place{elf_.describe(pc & ~1u),
                         exception == 0 ? std::string()
                                        : "exception " + std::to_string(exception) + " (" +
                                              (handler ? elf_.describe(*handler) : "no vector") + ")",
                         time_.now(), time_.cycles(), status};
  if (report_.raise(what, place, log_)) requestStop();
}

bool Execution::run(Picos until) {
  time_.setTarget(until);
  bool resumed = true;  // the next slice is a resume (resumes())
  while (!report_.faulted() && !exitCode_) {
    // Events due exactly at `until` fire before the next line ends the run.
    scheduler_.runUntil(time_.now());
    if (halted_ || time_.now() >= until) break;
    std::uint32_t pc = cpu_.reg(Reg::pc);
    // Inside a block (a debugger stopped there), an interrupt waits for the block's end, as without the stop.
    const bool inside = time_.resumesInside();
    if (const unsigned exception = inside ? 0 : exceptions_.due(); exception != 0) {
      exceptions_.enter(exception, pc);
      // Entry itself can fault, on a bad stack or vector; observers then hear of no exception.
      if (report_.faulted()) break;
      for (const Subscriber& s : exceptionObservers_) s.observer->exceptionEntered(exception);
      pc = cpu_.reg(Reg::pc);
    }
    time_.updateStop();
    // The cycles charged for the entry may already reach the next event, which must fire before
    // the handler's first instruction.
    if (time_.stopReached()) continue;
    stopRequested_ = false;
    // An interrupt held back because the CPU is inside a block is noted here, so that the first
    // real block start after it checks for it.
    irqCheck_ = inside && exceptions_.due() != 0;
    if (inside) time_.slowNextBlock();
    time_.leaveBlock();
    ++sliceCount_;
    resumes_ += resumed ? 1 : 0;
    resumed = false;
    for (const Subscriber& s : slices_) s.observer->sliceStarts();
    inSlice_ = true;
    stoppedBefore_.reset();
    const CpuExit exit = cpu_.start(pc);
    inSlice_ = false;
    // With any code hook in place Unicorn 2.0.1 leaves the PC where it was
    // last written when a block hook's stop keeps a block from running (not at
    // that block): the CPU resumes there.
    if (stoppedBefore_ && !codeWatches_.empty())
      cpu_.setReg(Reg::pc, static_cast<std::uint32_t>(*stoppedBefore_) | 1);
    for (const Subscriber& s : slices_) s.observer->sliceEnds();
    time_.leaveBlock();
    if (!internalError_.empty()) throw InternalError(internalError_);
    if (refusedAt_) cpu_.setReg(Reg::pc, *refusedAt_ | 1);
    // A hook has already reported this failure; leaving here keeps the engine's exit reason from
    // being raised as another one.
    if (report_.faulted()) break;
    if (exit != CpuExit::stopped) {
      const bool undefined = exit == CpuExit::undefinedInstruction;
      fault(undefined ? "undefined instruction" : cpu_.lastError(), cpu_.reg(Reg::pc),
            undefined ? cpuFaultStatus(CpuFault::undefined, 0, cpu_.read(kShcsr, 4)) : std::string());
      break;
    }
    // With such an observer the WFI handling below is skipped, and the next slice counts as a
    // resume.
    if (std::any_of(slices_.begin(), slices_.end(),
                    [](const Subscriber& s) { return s.observer->runsOwnCode(); })) {
      resumed = true;
      continue;
    }
    // Only a requested stop with the stop cycle reached goes on without counting as a resume; an
    // earlier stop or a WFI counts.
    resumed = !stopRequested_ || !time_.stopReached();
    // The engine stopped though no hook asked it to, which is how a WFI shows. The query passes
    // PRIMASK as clear, so an interrupt held back by PRIMASK alone still prevents the sleep,
    // although due() will not let it be entered.
    if (!stopRequested_) {
      // WFI: sleep until the next event unless an interrupt already waits.
      if (nvic_.preemptingException(nvic_.executionPriority(false, 0)) == 0) time_.sleepToStop();
      time_.continueAt(cpu_.reg(Reg::pc) & ~1u);
    }
  }
  return !report_.faulted() && !exitCode_;
}

}  // namespace fgsim
