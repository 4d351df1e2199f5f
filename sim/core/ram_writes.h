// Guest stores to SRAM at the speed of loads on Unicorn 2.0.1.
//
// Unicorn 2.0.1 keeps QEMU's self-modifying-code check but not its dirty
// memory bitmap: every writable RAM page enters the TLB marked "not dirty",
// and the mark is never cleared. So every guest store, to any RAM page, leaves
// the translated code's inline path and runs page_collection_lock (two heap
// allocations and a tree) and tb_invalidate_phys_page_fast: about 240 ns a
// store against 1-2 ns a load. fgsim stands in for the library's TLB fill
// (tlb_set_page_with_attrs_arm, reached through the PLT) and, after the real
// fill, clears the mark on SRAM pages from which no code has run, as QEMU does
// once a page holds no translated code. A page from which a block runs keeps
// the mark from then on (its TLB entries are flushed at that moment, before any
// further store), so stores to code in SRAM still invalidate its translations.
//
// The stand-in's signature is the library's internal one of 2.0.1 (QEMU 5.0):
// CMake builds it only against that version, and at start-up it is used only
// when the library loaded is that version too. Otherwise, or with the
// shortcuts off, stores take the library's own path (the same results, slower).
#pragma once

#include <cstdint>
#include <string>

#include "core/execution_observer.h"

namespace fgsim {

// True when the stand-in is built and the loaded libunicorn is the version it
// is for. Throws InternalError when it is built but the library's own fill is missing.
bool ramWritesMatchUnicorn();
// For --version: the Unicorn version loaded and which path SRAM stores take.
std::string unicornVersionText();

// An observer of block starts (a block's code marks its pages, before any
// store of that block) and of slices (the TLB fills of this thread count for
// it only while the CPU runs).
class RamWrites final : public ExecutionObserver {
 public:
  // Only when ramWritesMatchUnicorn().
  RamWrites(std::uint32_t base, std::uint32_t size);
  ~RamWrites();
  RamWrites(const RamWrites&) = delete;
  RamWrites& operator=(const RamWrites&) = delete;

  unsigned events() const override { return kBlockStarts | kSlices; }
  bool watchesBlock(std::uint64_t address, const KnownBlock& known) const override {
    return address + known.timing.size > base_ && address < base_ + size_;
  }
  void blockStarts(std::uint64_t address, std::uint32_t size) override { markCode(address, size); }
  void sliceStarts() override;
  void sliceEnds() override;

  // Called from the TLB fill: the page at physical `address` was just entered
  // for CPU `cpu` with write permission. True when its stores may bypass the
  // code check.
  bool dataOnly(void* cpu, std::uint64_t address);

 private:
  void markCode(std::uint64_t address, std::uint32_t size);

  std::uint32_t base_;
  std::uint32_t size_;
  std::uint64_t codePages_ = 0;  // bit per 1 KiB page
  void* cpu_ = nullptr;          // Unicorn's CPUState, learnt at the first fill
};

}  // namespace fgsim
