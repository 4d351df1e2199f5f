// The blocks the CPU has run: each one's timing and, for flash code made only
// of the instructions the interpreter knows, its decoded form. Looked up at
// every block start.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/thumb_interpreter.h"
#include "core/thumb_timing.h"
#include "core/unicorn_cpu.h"

namespace fgsim {

struct KnownBlock {
  BlockTiming timing;
  std::optional<InterpretedBlock> interpreted;
  // Its size when the block hook may take its common path for it (only the
  // time base's work and the stop), else 0.
  std::uint32_t plainSize = 0;
  // The observers that watch it (a bit each, as the execution numbers them).
  std::uint32_t watchers = 0;
};

class BlockCache {
 public:
  // `classify` sets a block's watchers and whether the block hook must make
  // its checks at it (true), when it is first timed and at reclassify().
  BlockCache(const UnicornCpu& cpu, std::function<bool(std::uint64_t, KnownBlock&)> classify)
      : cpu_(cpu), classify_(std::move(classify)) {}

  // The block of `size` bytes at `address`, timed (and decoded) at its first run.
  const KnownBlock& known(std::uint64_t address, std::uint32_t size) {
    if (address < kFlashSize) {
      const KnownBlock* block = flash_[address / 2];
      if (block != nullptr && block->timing.size == size) return *block;
    }
    return findOrTime(address, size);
  }
  // Every block known asks `classify` again (the observers changed).
  void reclassify();
  // The flash block known at `address`, if any, asks `classify` again (an
  // observer learnt that it watches it after all).
  void reclassify(std::uint64_t address) {
    if (KnownBlock* block = address < kFlashSize ? flash_[address / 2] : nullptr) classify(address, *block);
  }
  // The flash block known to start at `pc`, or null.
  const KnownBlock* inFlash(std::uint64_t pc) const { return pc < kFlashSize ? flash_[pc / 2] : nullptr; }

 private:
  const KnownBlock& findOrTime(std::uint64_t address, std::uint32_t size);

  const UnicornCpu& cpu_;
  void classify(std::uint64_t address, KnownBlock& block);

  std::function<bool(std::uint64_t, KnownBlock&)> classify_;
  // In the object, not behind a pointer: the block hook's common path looks here first.
  std::array<KnownBlock*, kFlashSize / 2> flash_{};
  std::deque<KnownBlock> blocks_;        // stable addresses for the pointers here
  std::deque<std::uint64_t> addresses_;  // of each of blocks_
  std::unordered_map<std::uint64_t, KnownBlock*> sram_;
};

}  // namespace fgsim
