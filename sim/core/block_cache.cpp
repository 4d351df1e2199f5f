#include "core/block_cache.h"

namespace fgsim {

const KnownBlock& BlockCache::findOrTime(std::uint64_t address, std::uint32_t size) {
  const KnownBlock** slot = address < kFlashSize ? &flash_[address / 2] : &sram_[address];
  if (*slot != nullptr && (*slot)->timing.size == size) return **slot;
  std::vector<std::uint16_t> code(size / 2 + 1, 0);
  cpu_.readMemory(static_cast<std::uint32_t>(address), code.data(), size);
  blocks_.push_back(KnownBlock{timeBlock(code.data(), size), std::nullopt});
  // SRAM code may be rewritten; only flash blocks are interpreted.
  if (address < kFlashSize) {
    blocks_.back().interpreted = decodeBlock(code.data(), static_cast<std::uint32_t>(address), size);
    if (!needsChecks_(address, blocks_.back())) blocks_.back().plainSize = size;
  }
  *slot = &blocks_.back();
  return blocks_.back();
}

}  // namespace fgsim
