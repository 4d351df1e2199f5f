#include "core/execution.h"

#include <algorithm>

#include "base/internal_error.h"
#include "core/ram_writes.h"
#include "core/shortcuts.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kResetLr = 0xFFFFFFFF;  // a return from the reset handler faults
constexpr unsigned kExceptionExit = 8;          // Unicorn's EXCP_EXCEPTION_EXIT on the M profile

std::uint32_t stackTop(const ElfImage& elf, std::uint32_t resetSp) {
  const Symbol* stack = elf.find("pui32Stack");
  return stack ? stack->address + stack->size : resetSp;
}

}  // namespace

Execution::Execution(const ElfImage& elf, const std::string& elfPath, Scheduler& scheduler, Nvic& nvic,
                     std::function<std::uint32_t()> systemClockHz, bool shortcuts)
    : elf_(elf),
      scheduler_(scheduler),
      nvic_(nvic),
      systemClockHz_(std::move(systemClockHz)),
      cpu_(elf, elfPath, {&onRead, &onWrite, this}),
      time_(scheduler, systemClockHz_()),
      stack_(stackTop(elf, cpu_.read(kFlashBase, 4))),
      exceptions_(cpu_, nvic, time_, stack_,
                  [this](const std::string& what, std::uint32_t pc) { fault(what, pc); }),
      blocks_(cpu_,
              [this](std::uint64_t address, const KnownBlock& known) {
                return known.timing.stackDrop != 0 || known.timing.changesMask ||
                       std::find(faultHandlers_.begin(), faultHandlers_.end(), address) !=
                           faultHandlers_.end() ||
                       (shortcuts_ && shortcuts_->mayTake(address, known));
              }),
      shortcutsChosen_(shortcuts) {
  // The one switch of the shortcuts: with it off, nothing of them runs.
  if (shortcuts) {
    shortcuts_ = std::make_unique<Shortcuts>(*this, elf);
    if (ramWritesMatchUnicorn()) ramWrites_ = std::make_unique<RamWrites>(kSramBase, kSramSize);
  }
  nvic.onChange([this] { checkInterruptsNext(); });
  const char* handlers[] = {"NmiSR", "FaultISR", "IntDefaultHandler"};
  for (unsigned i = 0; i < faultHandlers_.size(); ++i) {
    if (const Symbol* s = elf.find(handlers[i])) faultHandlers_[i] = s->address;
  }
  cpu_.addHook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&onBlock), this);
  cpu_.addHook(UC_HOOK_INTR, reinterpret_cast<void*>(&onInterrupt), this);
  cpu_.addHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&onInvalid), this);

  const std::uint32_t sp = cpu_.read(kFlashBase, 4);
  const std::uint32_t pc = cpu_.read(kFlashBase + 4, 4);
  cpu_.setReg(UC_ARM_REG_MSP, sp);
  cpu_.setReg(UC_ARM_REG_SP, sp);
  cpu_.setReg(UC_ARM_REG_LR, kResetLr);
  cpu_.setReg(UC_ARM_REG_PC, pc | 1);
  time_.continueAt(pc & ~1u);
}

Execution::~Execution() = default;

void Execution::pauseShortcuts(bool paused) {
  if (paused)
    shortcuts_.reset();
  else if (shortcutsChosen_ && !shortcuts_)
    shortcuts_ = std::make_unique<Shortcuts>(*this, elf_);
}

void Execution::writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size) {
  const Picos t = time_.accessTime();
  scheduler_.runUntil(t);
  RegisterStore::unmodelledAccess = false;
  region.device->write(offset, value, size);
  if (RegisterStore::unmodelledAccess) log_.noteUnmodelled(region.base + offset);
  note(region, offset, value, size, true);
  if (region.base + offset >= kSysCtlBase && region.base + offset < kSysCtlEnd)
    time_.setClock(systemClockHz_(), time_.cyclesAt(t));
  time_.updateStop();
}

std::uint64_t Execution::onRead(uc_engine*, std::uint64_t offset, unsigned size, void* region) {
  const Region& r = *static_cast<Region*>(region);
  Execution& e = *static_cast<Execution*>(r.owner);
  const auto at = static_cast<std::uint32_t>(offset);
  if (e.accessWatch_ && e.accessWatch_->stopsBefore(r.base + at, size, false))
    return e.cpu_.read(r.base + at, size);
  std::uint32_t value = 0;
  if (e.shortcuts_ && e.shortcuts_->replayRead(r, at, size, value)) return value;
  value = e.readDevice(r, at, size, e.time_.accessTime());
  if (e.shortcuts_) e.shortcuts_->logRead(r, at, size, value);
  return value;
}

void Execution::onWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* region) {
  const Region& r = *static_cast<Region*>(region);
  Execution& e = *static_cast<Execution*>(r.owner);
  const auto at = static_cast<std::uint32_t>(offset);
  if (e.accessWatch_ && e.accessWatch_->stopsBefore(r.base + at, size, true)) return;
  e.writeDevice(r, at, static_cast<std::uint32_t>(value), size);
}

void Execution::onBlock(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
  // The common path: a flash block that needs no check but the stop.
  Execution& e = *static_cast<Execution*>(self);
  const KnownBlock* known = e.blocks_.inFlash(address);
  if (known != nullptr && known->plainSize == size && e.time_.runPlainBlock(address, known->timing)) return;
  e.block(address, size);
}

void Execution::block(std::uint64_t address, std::uint32_t size) {
  time_.fastBlocks(breakAt_ == kNoBreak);
  if (ramWrites_) ramWrites_->codeRuns(address, size);
  if (shortcuts_) shortcuts_->blockStarts();
  time_.arriveAt(address);
  if (address == breakAt_) {
    breakHit_ = true;
    requestStop();
    return;
  }
  for (const std::uint32_t handler : faultHandlers_) {
    if (handler != 0 && address == handler) {
      const auto symbol = elf_.containing(handler);
      fault("entered " + (symbol ? symbol->name : hex(handler)), static_cast<std::uint32_t>(address));
      return;
    }
  }
  if (stopDue()) {
    requestStop();
    return;
  }
  const KnownBlock& known = blocks_.known(address, size);
  if (shortcuts_ && shortcuts_->atBlock(address, known)) return;
  const BlockTiming& timing = known.timing;
  if (timing.stackDrop != 0) stack_.note(cpu_.reg(UC_ARM_REG_SP) - timing.stackDrop);
  time_.runBlock(address, timing);
  if (timing.changesMask) checkInterruptsNext();
}

void Execution::onInterrupt(uc_engine*, std::uint32_t intno, void* self) {
  Execution& e = *static_cast<Execution*>(self);
  if (intno == kExceptionExit) {
    e.exceptions_.returnFromException();
    return;
  }
  static const char* const kinds[] = {
      "", "undefined instruction", "supervisor call", "prefetch abort", "data abort", "", "", "breakpoint"};
  const std::string kind =
      intno < 8 && kinds[intno][0] != '\0' ? kinds[intno] : "CPU exception " + std::to_string(intno);
  e.fault(kind, e.cpu_.reg(UC_ARM_REG_PC));
}

bool Execution::onInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                          void* self) {
  Execution& e = *static_cast<Execution*>(self);
  std::string what;
  switch (type) {
    case UC_MEM_WRITE_PROT:
      what = "write to flash at " + hex(static_cast<std::uint32_t>(address));
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      what = "instruction fetch from " + hex(static_cast<std::uint32_t>(address));
      break;
    case UC_MEM_WRITE_UNMAPPED:
      what = "write of " + hex(static_cast<std::uint32_t>(value)) + " to unmapped " +
             hex(static_cast<std::uint32_t>(address));
      break;
    default:
      what = "read from unmapped " + hex(static_cast<std::uint32_t>(address));
      break;
  }
  what += " (" + std::to_string(size) + " bytes)";
  e.fault(what, e.cpu_.reg(UC_ARM_REG_PC));
  return false;
}

void Execution::fault(const std::string& what, std::uint32_t pc) {
  const unsigned exception = nvic_.activeException();
  const std::optional<std::uint32_t> handler = exceptions_.vector(exception);
  const FaultPlace place{elf_.describe(pc & ~1u),
                         exception == 0 ? std::string()
                                        : "exception " + std::to_string(exception) + " (" +
                                              (handler ? elf_.describe(*handler) : "no vector") + ")",
                         time_.now(), time_.cycles()};
  if (report_.raise(what, place, log_)) requestStop();
}

bool Execution::run(Picos until) {
  time_.setTarget(until);
  while (!report_.faulted()) {
    scheduler_.runUntil(time_.now());
    if (breakHit_ || time_.now() >= until) break;
    std::uint32_t pc = cpu_.reg(UC_ARM_REG_PC);
    if (const unsigned exception = exceptions_.due(); exception != 0) {
      exceptions_.enter(exception, pc);
      if (report_.faulted()) break;
      pc = cpu_.reg(UC_ARM_REG_PC);
    }
    time_.updateStop();
    if (time_.stopReached()) continue;
    stopRequested_ = false;
    irqCheck_ = false;
    time_.leaveBlock();
    ++slices_;
    const uc_err err = [&] {
      const RamWrites::Running active(ramWrites_.get());
      return cpu_.start(pc);
    }();
    time_.leaveBlock();
    if (!internalError_.empty()) throw InternalError(internalError_);
    if (report_.faulted()) break;
    if (err != UC_ERR_OK) {
      fault(err == UC_ERR_INSN_INVALID ? "undefined instruction" : uc_strerror(err), cpu_.reg(UC_ARM_REG_PC));
      break;
    }
    if (shortcuts_ && shortcuts_->interpretRequested()) {
      shortcuts_->interpret();
      continue;
    }
    if (!stopRequested_) {
      // WFI: sleep until the next event unless an interrupt already waits.
      if (nvic_.preemptingException(nvic_.executionPriority(false, 0)) == 0) time_.sleepToStop();
      time_.continueAt(cpu_.reg(UC_ARM_REG_PC) & ~1u);
    }
  }
  return !report_.faulted();
}

}  // namespace fgsim
