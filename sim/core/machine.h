// A TM4C123GH6PM with its board, running a firmware ELF on the Unicorn engine:
// the API that the fgsim front ends and the system tests use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/scheduler.h"
#include "board/board.h"
#include "core/fault_report.h"
#include "core/snapshot.h"

namespace fgsim {

class Execution;
class SignalTrace;

struct Stats {
  std::uint64_t cycles = 0;  // CPU cycles executed (at whatever clock was set)
  std::uint64_t instructions = 0;
  std::uint32_t stackPeak = 0;      // deepest use of pui32Stack in bytes, exception frames included
  std::uint64_t spiWords = 0;       // 16-bit words sent to the LCD
  std::uint64_t ssiBusyCycles = 0;  // cycles during which SSI2's BSY was set (the LCD bus at work)
  std::uint64_t uartTxBytes = 0;
  std::uint64_t faults = 0;
  std::uint64_t slices = 0;      // times the CPU was (re)started between events, a cost measure
  std::uint64_t unmodelled = 0;  // accesses to registers that no model implements
  std::map<std::string, std::uint64_t> irqEntries;  // handler symbol -> times entered
};

struct MachineOptions {
  // The exact shortcuts (core/shortcuts.h) and fgsim's TLB fill for SRAM stores
  // (core/ram_writes.h); off, every instruction runs on Unicorn alone: the
  // reference they are checked against.
  bool shortcuts = true;
  // The logic analyzer's file stops before it would pass this size.
  std::uint64_t traceLimitBytes = std::uint64_t{512} << 20;
};

// An instrument above the core (sim/instruments/) on the run: attached to
// the execution when added and again after every reset, detached before one.
class MachineInstrument {
 public:
  virtual void attach(Execution& execution) = 0;
  virtual void detach(Execution& execution) = 0;

 protected:
  ~MachineInstrument() = default;
};

class Machine {
 public:
  // Loads the ELF's program headers into flash/SRAM and its symbol table, and
  // resets the CPU (SP from word 0, PC from word 1). Throws std::runtime_error
  // naming the file when it cannot be loaded.
  explicit Machine(const std::string& elfPath, MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Board& board();
  Scheduler& scheduler();
  // The NVIC's request lines, for tests that drive an interrupt without a peripheral.
  InterruptLines& interruptLines();
  Picos now() const;

  // Advance emulated time. Return false once the firmware has faulted (then
  // faultReport() says where) or exited through semihosting (then exitCode()
  // says with which status); time stops there.
  bool runFor(Picos duration);
  bool runUntil(Picos time);
  // Runs until the PC reaches the entry of `function` (ELF name, or a C++ name
  // without its parameter list) or `timeout` passes; true when reached.
  bool runUntilFunction(const std::string& function, Picos timeout);

  bool faulted() const;
  std::string faultReport() const;
  // The status of the firmware's semihosting SYS_EXIT (core/semihosting.h), once it made one.
  std::optional<int> exitCode() const;

  // Symbols: ELF name or demangled name without parameters. Throws when unknown.
  std::uint32_t symbolAddress(const std::string& name) const;
  std::uint32_t symbolSize(const std::string& name) const;
  bool hasSymbol(const std::string& name) const;

  // Memory as the CPU sees it. Peripheral addresses use the model's side-effect-free peek.
  std::uint32_t read32(std::uint32_t address) const;
  std::uint16_t read16(std::uint32_t address) const;
  std::uint8_t read8(std::uint32_t address) const;
  float readFloat(std::uint32_t address) const;
  void readBytes(std::uint32_t address, void* out, std::size_t size) const;

  // Record of every peripheral/system-control access, for register tests. Off by default.
  void recordMmio(bool on);
  const std::vector<MmioAccess>& mmioRecord() const;
  void clearMmioRecord();

  // The chip's reset pin: a fresh chip and board (peripherals, panel, terminal
  // line in their reset state, the CPU at the reset vector) with the same image
  // and options. Emulated time and every count restart at zero. References from
  // board() before the reset are invalid after it.
  void reset();

  // The whole board now, as a value (core/snapshot.h). Throws StateError
  // while an event no model re-creates is pending (a debugger's touch not
  // yet released).
  Snapshot snapshot();
  // Back to `snapshot`'s moment: the run goes on as it did from there, cycle
  // for cycle. Throws StateError with the reason (another image or format
  // version, truncated, damaged; the board is then at reset) and while a
  // trace records (its times cannot go back).
  void restore(const Snapshot& snapshot);

  // The logic analyzer: records the board's and the CPU's signals (those
  // `signals` selects, see base/signal_trace.h; empty: all) to the VCD file
  // `path` from now on, across resets, until stopTrace() completes the file.
  // Throws std::runtime_error (the file) or std::invalid_argument (a
  // selection, one trace at a time).
  void startTrace(const std::string& path, const std::string& signals);
  void stopTrace();
  // The recording trace, or null.
  const SignalTrace* trace() const { return trace_.get(); }
  const std::string& elfPath() const { return elfPath_; }
  void addInstrument(MachineInstrument& instrument);
  void removeInstrument(MachineInstrument& instrument);

  Stats stats() const;
  // The first access to each register no model implements (a reserved offset,
  // or a register fgsim keeps without behaviour), told in one line; also after a reset.
  void reportGuestErrors(std::function<void(const std::string&)> report);
  // The accesses Stats::unmodelled counts, by address.
  const std::map<std::uint32_t, std::uint64_t>& unmodelledAccesses() const;

 private:
  friend class DebugSession;
  Execution& execution();

  struct Impl;
  std::string elfPath_;
  MachineOptions options_;
  std::function<void(const std::string&)> guestErrors_;
  std::unique_ptr<SignalTrace> trace_;  // before impl_: the board publishing to it goes first
  std::unique_ptr<Impl> impl_;
  std::vector<MachineInstrument*> instruments_;
};

}  // namespace fgsim
