/*
 * Puts the simulated chip and board around one CPU and drives them: runs to a time or to a
 * function's entry, reads symbols and memory, takes and restores snapshots, records traces and
 * gathers statistics. Everything a reset discards sits in one Impl; the Machine itself keeps what
 * outlives it: the ELF path, the options, the instruments, the trace and the guest error callback.
 * So reset(), and a restore() that fails halfway, replace the Impl and attach the same things to
 * the new one. Whatever is tied to the old Execution is detached before that Impl is destroyed.
 */
#include "core/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/signal_trace.h"
#include "base/state_archive.h"
#include "core/cpu_trace.h"
#include "core/elf_image.h"
#include "core/execution.h"
#include "core/nvic.h"
#include "core/ram_writes.h"
#include "core/shortcuts.h"
#include "core/stack_probe.h"

namespace fgsim {

namespace {

// Stops the run at the entry of one function: an observer of every block start.
class EntryStop final : public ExecutionObserver {
 public:
  EntryStop(Execution& execution, std::uint64_t entry) : execution_(execution), entry_(entry) {}
  // kEveryBlock makes blockStarts() come for blocks that no observer asked to watch, and is what
  // gets stopsAt() asked.
  unsigned events() const override { return kBlockStarts | kEveryBlock; }
  void blockStarts(std::uint64_t address, std::uint32_t) override {
    if (address != entry_) return;
    reached_ = true;
    // The halt outlasts the run, so runUntilFunction() clears it afterwards.
    execution_.halt();
  }
  // Without this an observer that runs code itself could pass the entry off the CPU, and
  // blockStarts() would not see it.
  bool stopsAt(std::uint64_t address) const override { return address == entry_; }
  bool reached() const { return reached_; }

 private:
  Execution& execution_;
  std::uint64_t entry_;
  bool reached_ = false;
};

}  // namespace

// The chip and its board around the CPU. Members in construction order: the
// board exists before the CPU, which maps the SCS and then the board's blocks;
// the observers of the run come last, registered before it starts.
struct Machine::Impl {
  // The clock callback reads `board` through `this`, so an Impl must stay at the address where it
  // was built, and `board` must be declared before `execution`.
  Impl(const std::string& elfPath, MachineOptions options)
      : elf(elfPath),
        board(scheduler, nvic),
        execution(elf, elfPath, scheduler, nvic, [this] { return board.systemClockHz(); }),
        stackProbe(execution.cpu(), execution.stack()) {
    execution.bus().map(kScsBase, kScsSize, nvic, "SCS");
    board.mapInto(execution.bus());
    // The one switch of the shortcuts: with it off, nothing of them runs.
    if (options.shortcuts) {
      // Where this test fails only the store path is left out; the shortcuts are still made.
      if (ramWritesMatchUnicorn()) ramWrites = std::make_unique<RamWrites>(kSramBase, kSramSize);
      shortcuts = std::make_unique<Shortcuts>(execution, elf);
    }
    if (ramWrites) execution.observe(*ramWrites);
    if (shortcuts) execution.observe(*shortcuts);
    execution.observe(stackProbe);
  }

  void attach(SignalTrace& trace) {
    // The CPU can be ahead of the scheduler, so the later of the two times counts: with the
    // scheduler at 5 us and the CPU at 7 us, the trace reads 7 us.
    trace.setClock([this] { return std::max(execution.now(), scheduler.now()); });
    board.trace(&trace);
    nvic.trace(&trace);
    cpuTrace = std::make_unique<CpuTrace>(execution, nvic, trace);
    trace.start();
    cpuTrace->start();
    execution.observe(*cpuTrace);
  }
  // Also undoes an attach() that threw partway, when cpuTrace may still be null. The board
  // finishes its trace while it still has one, and the Execution forgets cpuTrace before it is
  // destroyed.
  void detach(SignalTrace& trace) {
    board.finishTrace();
    board.trace(nullptr);
    nvic.trace(nullptr);
    if (cpuTrace) execution.forget(*cpuTrace);
    cpuTrace.reset();
    trace.setSettled(nullptr);
    // In reset() the trace outlives this Impl, whose members the clock reads.
    trace.setClock(nullptr);
  }
  // Snapshots: the scheduler first, since restoring it drops its events and
  // the models then re-create theirs; the shortcuts' state only where they run.
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(scheduler, nvic, board);
    execution.visitState(archive);
    // Between runs the CPU's time is the scheduler's, or a block ahead of it at a debugger's stop.
    archive.check(scheduler.now() <= execution.now() && execution.now() - scheduler.now() <= fromMillis(1),
                  "the CPU's time far from the scheduler's");
    // A writer stores its own setting and passes the check. A reader has the variable overwritten
    // by the stored one: true read where `shortcuts` is null fails here, before any shortcut state
    // is misread.
    bool shortcutsOn = shortcuts != nullptr;
    archive(shortcutsOn);
    archive.check(shortcutsOn == (shortcuts != nullptr), "taken with the shortcuts switched the other way");
    if (shortcuts) shortcuts->visitState(archive);
  }

  // The run's result; a fault shows on the trace's Fault line.
  bool ran(bool ok) {
    if (!ok && cpuTrace) cpuTrace->faulted();
    return ok;
  }

  // Destruction runs in reverse, so the board, the NVIC and the scheduler are still there while
  // the Execution goes.
  ElfImage elf;
  Scheduler scheduler;
  Nvic nvic;
  Board board;
  Execution execution;
  std::unique_ptr<RamWrites> ramWrites;  // null: stores take libunicorn's own path
  std::unique_ptr<Shortcuts> shortcuts;  // null: every instruction runs on Unicorn
  StackProbe stackProbe;
  std::unique_ptr<CpuTrace> cpuTrace;  // while a trace records
};

Machine::Machine(const std::string& elfPath, MachineOptions options)
    : elfPath_(elfPath), options_(options), impl_(std::make_unique<Impl>(elfPath, options)) {}
Machine::~Machine() {
  stopTrace();
  for (MachineInstrument* instrument : instruments_) instrument->detach(impl_->execution);
}

// The ELF file is loaded again from its path. The trace and the instruments are kept, but
// references got earlier from execution(), board() or scheduler() no longer hold.
void Machine::reset() {
  for (MachineInstrument* instrument : instruments_) instrument->detach(impl_->execution);
  if (trace_) impl_->detach(*trace_);
  impl_.reset();
  if (trace_) trace_->restartTime();
  impl_ = std::make_unique<Impl>(elfPath_, options_);
  impl_->execution.reportGuestErrors(guestErrors_);
  if (trace_) impl_->attach(*trace_);
  for (MachineInstrument* instrument : instruments_) instrument->attach(impl_->execution);
}

void Machine::reportGuestErrors(std::function<void(const std::string&)> report) {
  guestErrors_ = std::move(report);
  impl_->execution.reportGuestErrors(guestErrors_);
}

Snapshot Machine::snapshot() {
  StateWriter writer;
  impl_->visitState(writer);
  // Models claim the events they will re-create. With 3 pending and 2 claimed, one would be lost
  // on restore, so the snapshot is refused.
  if (writer.claimedEvents() != impl_->scheduler.pendingEvents())
    throw StateError(
        "an event no model re-creates is pending (a debugger's touch not yet released): run on first");
  return sealSnapshot(writer.bytes(), imageHash(impl_->elf));
}

void Machine::restore(const Snapshot& snapshot) {
  if (trace_) throw StateError("a trace is recording (" + trace_->path() + "): stop it before a restore");
  // Outside the try: a snapshot refused here leaves the machine as it was.
  const std::span<const std::uint8_t> state = openSnapshot(snapshot, imageHash(impl_->elf));
  try {
    StateReader reader(state.data(), state.size());
    impl_->visitState(reader);
    reader.check(reader.atEnd(), "bytes after the board's state");
    impl_->scheduler.restoredAll();
    impl_->execution.restored();
  } catch (...) {
    // State is read in place, so a failure can leave a mixture of old and new. The machine then
    // starts afresh; it does not return to where it was before the call.
    reset();
    throw;
  }
}

void Machine::startTrace(const std::string& path, const std::string& signals) {
  if (trace_) throw std::invalid_argument("a trace is recording already (" + trace_->path() + ")");
  auto trace = std::make_unique<SignalTrace>(path, signals, options_.traceLimitBytes);
  try {
    impl_->attach(*trace);
  } catch (...) {
    impl_->detach(*trace);
    // Asked while the trace exists; the file is removed only after the trace is destroyed, and a
    // file that was there before is left.
    const bool created = trace->createdFile();
    trace.reset();
    if (created) std::remove(path.c_str());  // nothing was recorded
    throw;
  }
  trace_ = std::move(trace);
}

void Machine::stopTrace() {
  if (!trace_) return;
  impl_->detach(*trace_);
  trace_->finish();
  trace_.reset();
}

void Machine::addInstrument(MachineInstrument& instrument) {
  // Not owned: the instrument must stay alive until it is removed or the Machine is destroyed. It
  // is attached again after each reset().
  instruments_.push_back(&instrument);
  instrument.attach(impl_->execution);
}

void Machine::removeInstrument(MachineInstrument& instrument) {
  const auto at = std::find(instruments_.begin(), instruments_.end(), &instrument);
  if (at == instruments_.end()) return;
  instruments_.erase(at);
  instrument.detach(impl_->execution);
}

Execution& Machine::execution() { return impl_->execution; }

Board& Machine::board() { return impl_->board; }
Scheduler& Machine::scheduler() { return impl_->scheduler; }
InterruptLines& Machine::interruptLines() { return impl_->nvic; }
Picos Machine::now() const { return impl_->execution.now(); }

bool Machine::runFor(Picos duration) { return runUntil(now() + duration); }
bool Machine::runUntil(Picos time) {
  const bool ok = impl_->ran(impl_->execution.run(time));
  if (trace_) trace_->follow();
  return ok;
}

bool Machine::runUntilFunction(const std::string& function, Picos timeout) {
  Execution& execution = impl_->execution;
  const std::uint32_t entry = symbolAddress(function);
  // Already at the entry, so nothing runs: a second call straight after a successful one returns
  // true at once.
  if ((execution.cpu().reg(Reg::pc) & ~1u) == entry) return true;
  EntryStop stop(execution, entry);
  execution.observe(stop);
  execution.run(now() + timeout);
  // `stop` lives on this stack frame, so it must be unregistered before returning.
  execution.forget(stop);
  execution.clearHalt();
  // A timeout and a fault before the entry both give false; faulted() tells them apart.
  return stop.reached();
}

bool Machine::faulted() const { return impl_->execution.faultReport().faulted(); }
std::string Machine::faultReport() const { return impl_->execution.faultReport().text(); }
std::optional<int> Machine::exitCode() const { return impl_->execution.exitCode(); }

std::uint32_t Machine::symbolAddress(const std::string& name) const {
  const Symbol* s = impl_->elf.find(name);
  if (!s) throw std::runtime_error("unknown symbol '" + name + "'");
  return s->address;
}

std::uint32_t Machine::symbolSize(const std::string& name) const {
  const Symbol* s = impl_->elf.find(name);
  if (!s) throw std::runtime_error("unknown symbol '" + name + "'");
  return s->size;
}

bool Machine::hasSymbol(const std::string& name) const { return impl_->elf.find(name) != nullptr; }

std::uint32_t Machine::read32(std::uint32_t address) const { return impl_->execution.cpu().read(address, 4); }
std::uint16_t Machine::read16(std::uint32_t address) const {
  return static_cast<std::uint16_t>(impl_->execution.cpu().read(address, 2));
}
std::uint8_t Machine::read8(std::uint32_t address) const {
  return static_cast<std::uint8_t>(impl_->execution.cpu().read(address, 1));
}
float Machine::readFloat(std::uint32_t address) const {
  // Reinterprets the bits without converting the number: 0x3F800000 gives 1.0.
  const std::uint32_t bits = read32(address);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
void Machine::readBytes(std::uint32_t address, void* out, std::size_t size) const {
  auto* bytes = static_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = read8(address + static_cast<std::uint32_t>(i));
}

// Switching the record off keeps what it holds until clearMmioRecord().
void Machine::recordMmio(bool on) { impl_->execution.accessLog().record(on); }
const std::vector<MmioAccess>& Machine::mmioRecord() const { return impl_->execution.accessLog().recorded(); }
void Machine::clearMmioRecord() { impl_->execution.accessLog().clearRecord(); }

const std::map<std::uint32_t, std::uint64_t>& Machine::unmodelledAccesses() const {
  return impl_->execution.accessLog().unmodelled();
}

Stats Machine::stats() const {
  const Execution& execution = impl_->execution;
  Stats s;
  s.cycles = execution.time().cycles();
  s.instructions = execution.time().instructions();
  s.stackPeak = execution.stackPeak();
  s.spiWords = impl_->board.lcdDataWords();
  s.ssiBusyCycles = impl_->board.ssiBusyCycles();
  s.uartTxBytes = impl_->board.serialTxBytes();
  s.faults = execution.faultReport().faults();
  s.slices = execution.slices();
  for (const auto& [address, count] : unmodelledAccesses()) s.unmodelled += count;
  const Exceptions& exceptions = execution.exceptions();
  for (unsigned exception = 0; exception < exceptions.entries().size(); ++exception) {
    const std::uint64_t entered = exceptions.entries()[exception];
    if (entered == 0) continue;
    const std::optional<std::uint32_t> vector = exceptions.vector(exception);
    const Symbol* handler = vector ? impl_->elf.containing(*vector) : nullptr;
    // Exceptions that share a handler are summed under its name: 3 entries of one and 4 of another
    // give 7. Without a vector or a symbol around it, the key is the number, as in "exception_20".
    s.irqEntries[handler ? handler->name : "exception_" + std::to_string(exception)] += entered;
  }
  return s;
}

}  // namespace fgsim
