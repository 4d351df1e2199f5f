// What the model tests share: interrupt lines that record their levels, and
// a bus that keeps the blocks a Board maps so tests reach them by address.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bus.h"
#include "base/time.h"

namespace fgsim::test {

// Keeps the latest level of each line for state checks and the full call history for checks of
// order and count.
class RecordingIrqs : public InterruptLines {
 public:
  struct Change {
    unsigned irq;
    bool asserted;
  };
  void setLevel(unsigned irq, bool asserted) override {
    levels[irq] = asserted;
    // Repeated calls with an unchanged level are recorded too, so the history counts calls rather
    // than edges.
    changes.push_back(Change{irq, asserted});
  }
  bool level(unsigned irq) const {
    const auto it = levels.find(irq);
    // A line never set counts as low, and find adds no entry for it.
    return it != levels.end() && it->second;
  }
  std::map<unsigned, bool> levels;
  std::vector<Change> changes;
};

class MapBus : public Bus {
 public:
  void map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) override {
    // Only the device's address is kept, so the device must outlive the bus. Mapping the same base
    // again replaces the earlier block.
    blocks[base] = Block{size, &device, std::move(name)};
  }
  MmioDevice& at(std::uint32_t address, std::uint32_t& offset) {
    for (auto& [base, block] : blocks) {
      // Testing the base first keeps the subtraction from wrapping, and comparing the difference
      // avoids base + size, which would overflow for a block ending at the top of the address
      // space.
      if (address >= base && address - base < block.size) {
        offset = address - base;
        return *block.device;
      }
    }
    throw std::out_of_range("no block mapped at " + std::to_string(address));
  }
  std::uint32_t read(std::uint32_t address) {
    std::uint32_t offset = 0;
    MmioDevice& d = at(address, offset);
    return d.read(offset, 4);
  }
  void write(std::uint32_t address, std::uint32_t value) {
    std::uint32_t offset = 0;
    MmioDevice& d = at(address, offset);
    d.write(offset, value, 4);
  }
  struct Block {
    std::uint32_t size;
    MmioDevice* device;
    std::string name;
  };
  std::map<std::uint32_t, Block> blocks;
};

constexpr Picos fromNanos(std::uint64_t ns) { return ns * 1000ull; }

}  // namespace fgsim::test
