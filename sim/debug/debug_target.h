// What the gdb server needs of a board: the narrow interface between the
// host-facing debugger protocol and the emulated chip.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fgsim {

enum class WatchKind { write, read, access };

struct StopReason {
  enum class Kind {
    breakpoint,    // the PC reached an inserted breakpoint; the instruction there has not run
    watchpoint,    // an access would hit a watchpoint; the accessing instruction has not run (see resume)
    stepped,       // a single step ended
    interrupted,   // requestInterrupt() took effect
    exited,        // the program ended; exitCode says how
    fault,         // the program faulted; `description` says where and why
    historyStart,  // a reverse run reached the oldest state the target keeps, and stopped there
  };
  Kind kind;
  std::uint32_t watchAddress = 0;  // watchpoint: the first watched byte the access touched
  WatchKind watchKind = WatchKind::write;
  int exitCode = 0;
  std::string description = {};
};

// Reverse: back to the previous instruction, or to the previous breakpoint or
// watchpoint hit (the state before the accessing instruction), on the
// target's recorded history.
enum class ResumeMode { continueRun, singleStep, reverseStep, reverseContinue };

// A monitor command's answer: the text gdb prints, and whether the command did
// what it asked (false: the server sends an error packet after the text).
struct MonitorAnswer {
  std::string text;
  bool ok = true;
  bool operator==(const MonitorAnswer&) const = default;
};

// Called by the gdb server on one thread, only while the target is halted,
// except requestInterrupt. The server never runs the target by itself: time
// passes only inside resume(), so a halted board's emulated time stands still.
class DebugTarget {
 public:
  virtual ~DebugTarget() = default;

  // Registers by their number in the target description (debug/cortex_m4f_registers.h);
  // the d registers are 64 bits, the rest 32. False for an unknown number.
  virtual bool readRegister(int number, std::uint64_t& value) = 0;
  virtual bool writeRegister(int number, std::uint64_t value) = 0;

  // Memory as the debugger sees it: a peripheral register read has no side
  // effect (no FIFO popped, no flag cleared). All or nothing: false when any
  // byte is unmapped or, for a write, not writable by the debugger.
  virtual bool readMemory(std::uint32_t address, std::span<std::uint8_t> out) = 0;
  virtual bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;

  // Flash programming as gdb's `load` does it where the memory map marks flash
  // (vFlashErase, vFlashWrite, vFlashDone): erase whole erase blocks, write
  // into erased flash, then finishFlash() puts the programmed image in place
  // and resets the chip, as OpenOCD does after a load. False when the range is
  // not the target's flash (or not whole blocks, for an erase). A target
  // without flash programming keeps these defaults.
  virtual bool eraseFlash(std::uint32_t /*address*/, std::uint32_t /*length*/) { return false; }
  virtual bool writeFlash(std::uint32_t /*address*/, std::span<const std::uint8_t> /*bytes*/) {
    return false;
  }
  virtual bool finishFlash() { return false; }

  // Breakpoints are the emulator's own (code memory is never patched), so the
  // server maps both gdb kinds, software and hardware, to these. Inserting an
  // address twice needs two removals. False when the target cannot take it.
  virtual bool insertBreakpoint(std::uint32_t address) = 0;
  virtual bool removeBreakpoint(std::uint32_t address) = 0;
  // A watchpoint covers [address, address + length) for the accesses of `kind`
  // (access = reads and writes), on any memory including peripheral registers.
  virtual bool insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) = 0;
  virtual bool removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) = 0;

  // Runs one slice of the target's choosing (bounded in emulated and host time)
  // and returns the stop reason, or nullopt when the slice ended with the
  // target still running: the server then looks at the socket and resumes
  // again. A breakpoint at the PC where a resume starts does not stop it
  // before that instruction runs. A watchpoint stops before the access: the PC
  // at the accessing instruction and nothing of it done (no store, no register
  // change, no peripheral effect, no time), as gdb expects on ARM: it removes
  // the watchpoint, steps over the instruction and compares the values. A
  // single step runs one instruction, or stops at the first instruction of an
  // exception handler taken before it.
  virtual std::optional<StopReason> resume(ResumeMode mode) = 0;
  // Asks a running target to stop: the current or next resume() returns
  // `interrupted`. Safe from any thread and from a signal handler.
  virtual void requestInterrupt() = 0;

  // The chip's reset pin: peripherals and devices to their reset state, the CPU
  // halted at the reset vector. Breakpoints and watchpoints stay.
  virtual void reset() = 0;
  // A `monitor` command other than `reset` (which the server maps to reset());
  // the text gdb prints, a line per answer, and whether it succeeded.
  virtual MonitorAnswer monitor(const std::string& command) = 0;
};

}  // namespace fgsim
