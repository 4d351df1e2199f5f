// The interrupt registers most blocks of the chip share: the raw status
// (RIS, set by the model), the mask (IM), the masked status (MIS, reads
// RIS & IM) and the clear register (ICR, each 1 written clears that RIS bit).
// RIS and MIS ignore writes. The ADC reads its masked status and clears at
// one address (ISC): give both the same offset.
#pragma once

#include <cstdint>

namespace fgsim {

struct InterruptRegisters {
  struct Layout {
    std::uint32_t ris, im, mis, icr;  // offsets in the block
    std::uint32_t maskBits;           // the IM bits that exist
    std::uint32_t clearBits;          // the RIS bits an ICR write reaches
  };

  // The register at `offset` when it is one of these; false for any other.
  bool read(std::uint32_t offset, std::uint32_t& value) const {
    if (offset == layout.ris) {
      value = raw;
    } else if (offset == layout.im) {
      value = mask;
    } else if (offset == layout.mis) {
      value = masked();
    } else {
      return false;
    }
    return true;
  }
  // Takes a write to one of these registers; false for any other offset.
  bool write(std::uint32_t offset, std::uint32_t value) {
    if (offset == layout.icr) {
      raw &= ~(value & layout.clearBits);
    } else if (offset == layout.im) {
      mask = value & layout.maskBits;
    } else if (offset != layout.ris && offset != layout.mis) {
      return false;
    }
    return true;
  }
  std::uint32_t masked() const { return raw & mask; }
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(raw, mask);
  }

  Layout layout;
  std::uint32_t raw = 0;
  std::uint32_t mask = 0;
};

}  // namespace fgsim
