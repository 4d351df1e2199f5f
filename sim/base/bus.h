// What the CPU side and the peripheral models share: memory-mapped register
// blocks and interrupt request lines.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"

namespace fgsim {

// A block of memory-mapped registers. Offsets are from the block's base;
// size is the access width in bytes (1, 2 or 4). Reads may have side effects
// (a FIFO pops), exactly as on the chip.
class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
  // The register's value without side effects, for tests and the debugger.
  // Blocks whose reads have side effects override it.
  virtual std::uint32_t peek(std::uint32_t offset) { return read(offset, 4); }
  // For polling loops: the time before which 32-bit reads of `offset` return
  // what peek(offset) returns now and change nothing, as long as nothing
  // writes the block. 0 (no promise) unless the block knows better.
  virtual Picos steadyUntil(std::uint32_t /*offset*/) { return 0; }
};

// Where models register their blocks (the CPU side maps them into the address space).
class Bus {
 public:
  virtual ~Bus() = default;
  virtual void map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) = 0;
};

// Peripheral interrupt request lines into the NVIC. Peripheral interrupts are
// level signals: the NVIC sets the IRQ pending while the line is asserted
// (and again after the handler returns if it still is).
class InterruptLines {
 public:
  virtual ~InterruptLines() = default;
  virtual void setLevel(unsigned irq, bool asserted) = 0;
};

}  // namespace fgsim
