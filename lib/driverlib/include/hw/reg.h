// The one typed register accessor of the firmware. Every driver reaches the
// chip through it: a register is a 32-bit memory-mapped word at a constexpr
// address, read and written whole, never cached by the compiler.
#pragma once

#include <cstdint>

namespace hw {

using Address = std::uint32_t;

struct Register {
  Address address;

  volatile std::uint32_t& word() const {
    return *reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uintptr_t>(address));
  }
  std::uint32_t read() const { return word(); }
  void write(std::uint32_t value) const { word() = value; }
  // Read-modify-write. Not atomic: only for registers no interrupt changes meanwhile.
  void set(std::uint32_t bits) const { word() = word() | bits; }
  void clear(std::uint32_t bits) const { word() = word() & ~bits; }
};

constexpr Register at(Address base, Address offset) { return Register{base + offset}; }

}  // namespace hw
