/*
 * Times a block at its first run and keeps the entry, so later lookups of the same address and
 * size return it. A new size at an address gets a new entry and takes over the slot, while the old
 * one stays in blocks_ and references to it remain valid.
 */
#include "core/block_cache.h"

namespace fgsim {

const KnownBlock& BlockCache::findOrTime(std::uint64_t address, std::uint32_t size) {
  // Flash has one slot per halfword: address 0x100 uses index 0x80.
  KnownBlock** slot = address < kFlashSize ? &flash_[address / 2] : &sram_[address];
  if (*slot != nullptr && (*slot)->timing.size == size) return **slot;
  std::vector<std::uint16_t> code(size / 2 + 1, 0);
  cpu_.readMemory(static_cast<std::uint32_t>(address), code.data(), size);
  blocks_.push_back(KnownBlock{timeBlock(code.data(), size), std::nullopt});
  // Pushed in step with blocks_, because reclassify() pairs the two by index.
  addresses_.push_back(address);
  // SRAM code may be rewritten; only flash blocks are interpreted.
  if (address < kFlashSize)
    blocks_.back().interpreted = decodeBlock(code.data(), static_cast<std::uint32_t>(address), size);
  classify(address, blocks_.back());
  *slot = &blocks_.back();
  return blocks_.back();
}

void BlockCache::classify(std::uint64_t address, KnownBlock& block) {
  const bool checks = classify_(address, block);
  // Only flash blocks take the common path.
  block.plainSize = address < kFlashSize && !checks ? block.timing.size : 0;
}

void BlockCache::reclassify() {
  for (std::size_t i = 0; i < blocks_.size(); ++i) classify(addresses_[i], blocks_[i]);
}

}  // namespace fgsim
