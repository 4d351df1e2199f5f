#include "core/machine.h"

#include <cstring>
#include <stdexcept>

#include "core/elf_image.h"
#include "core/execution.h"
#include "core/nvic.h"

namespace fgsim {

// The chip and its board around the CPU. Members in construction order: the
// board exists before the CPU, which maps the SCS and then the board's blocks.
struct Machine::Impl {
  Impl(const std::string& elfPath, MachineOptions options)
      : elf(elfPath),
        board(scheduler, nvic),
        execution(
            elf, elfPath, scheduler, nvic, [this] { return board.systemClockHz(); }, options.shortcuts) {
    execution.bus().map(kScsBase, kScsSize, nvic, "SCS");
    board.mapInto(execution.bus());
  }

  ElfImage elf;
  Scheduler scheduler;
  Nvic nvic;
  Board board;
  Execution execution;
};

Machine::Machine(const std::string& elfPath, MachineOptions options)
    : elfPath_(elfPath), options_(options), impl_(std::make_unique<Impl>(elfPath, options)) {}
Machine::~Machine() = default;

void Machine::reset() {
  impl_.reset();
  impl_ = std::make_unique<Impl>(elfPath_, options_);
}

Execution& Machine::execution() { return impl_->execution; }

Board& Machine::board() { return impl_->board; }
Scheduler& Machine::scheduler() { return impl_->scheduler; }
InterruptLines& Machine::interruptLines() { return impl_->nvic; }
Picos Machine::now() const { return impl_->execution.now(); }

bool Machine::runFor(Picos duration) { return impl_->execution.run(now() + duration); }
bool Machine::runUntil(Picos time) { return impl_->execution.run(time); }

bool Machine::runUntilFunction(const std::string& function, Picos timeout) {
  Execution& execution = impl_->execution;
  execution.setBreakpoint(symbolAddress(function));
  if (!execution.breakpointHit()) execution.run(now() + timeout);
  const bool hit = execution.breakpointHit();
  execution.setBreakpoint(Execution::kNoBreak);
  return hit;
}

bool Machine::faulted() const { return impl_->execution.faultReport().faulted(); }
std::string Machine::faultReport() const { return impl_->execution.faultReport().text(); }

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
  const std::uint32_t bits = read32(address);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
void Machine::readBytes(std::uint32_t address, void* out, std::size_t size) const {
  auto* bytes = static_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = read8(address + static_cast<std::uint32_t>(i));
}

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
    s.irqEntries[handler ? handler->name : "exception_" + std::to_string(exception)] += entered;
  }
  return s;
}

}  // namespace fgsim
