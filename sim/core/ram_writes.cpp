/*
 * Lifts the library's store check from SRAM pages that have run no code. The exported function at
 * the end forwards each fill to the real one, then asks the RamWrites in `running` about writable
 * pages. That thread-local pointer is set from sliceStarts to sliceEnds, since the C callback
 * receives no object. markCode works the other way: it sets a page's bit, which is never cleared,
 * then flushes its entry, so the next store fills again and keeps the check.
 */
#include "core/ram_writes.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/internal_error.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kPageSize = 1024;  // Unicorn's ARM target page
constexpr int kPageWrite = 2;              // QEMU's PAGE_WRITE in the fill's `prot`
// uc_version()'s value for the release the stand-in's signatures come from.
constexpr unsigned kStandInVersion = (2u << 24) | (0u << 16) | (1u << 8) | 255u;

thread_local RamWrites* running = nullptr;

// The library's own symbols of its ARM target (QEMU 5.0 signatures:
// CPUState*, target_ulong = 32 bits, MemTxAttrs = 32 bits of flags).
using Fill = void (*)(void*, std::uint32_t, std::uint64_t, std::uint32_t, int, int, std::uint32_t);
using PageOp = void (*)(void*, std::uint32_t);

struct LibraryTlb {
  // RTLD_NEXT skips the function of the same name defined below; RTLD_DEFAULT could return that
  // one, and the fill would call itself without end.
  Fill fill = reinterpret_cast<Fill>(dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_arm"));
  PageOp setDirty = reinterpret_cast<PageOp>(dlsym(RTLD_DEFAULT, "tlb_set_dirty_arm"));
  PageOp flushPage = reinterpret_cast<PageOp>(dlsym(RTLD_DEFAULT, "tlb_flush_page_arm"));
};

const LibraryTlb& libraryTlb() {
  static const LibraryTlb tlb;
  return tlb;
}

}  // namespace

bool ramWritesMatchUnicorn() {
#ifdef FGSIM_TLB_FILL_STAND_IN
  if (uc_version(nullptr, nullptr) != kStandInVersion) return false;
  const LibraryTlb& tlb = libraryTlb();
  if (tlb.fill == nullptr || tlb.setDirty == nullptr || tlb.flushPage == nullptr)
    throw InternalError(
        "libunicorn lacks its TLB functions tlb_set_page_with_attrs_arm, tlb_set_dirty_arm, "
        "tlb_flush_page_arm");
  return true;
#else
  return false;
#endif
}

std::string unicornVersionText() {
  const unsigned version = uc_version(nullptr, nullptr);
  // 0x020001FF gives 2.0.1; the lowest byte is left out.
  std::string text = "Unicorn " + std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFF) +
                     "." + std::to_string(version >> 8 & 0xFF);
  return text + (ramWritesMatchUnicorn()
                     ? "; SRAM stores: fgsim's TLB fill (with the shortcuts on)"
                     : "; SRAM stores: libunicorn's own path (fgsim's TLB fill is for 2.0.1)");
}

RamWrites::RamWrites(std::uint32_t base, std::uint32_t size) : base_(base), size_(size) {
  // codePages_ has one bit a page, hence the limit of 64 (64 KiB).
  if (base % kPageSize != 0 || size % kPageSize != 0 || size / kPageSize > 64)
    throw InternalError("RamWrites: SRAM must be whole pages, at most 64");
  if (!ramWritesMatchUnicorn()) throw InternalError("RamWrites: not for this Unicorn");
}

RamWrites::~RamWrites() {
  if (running == this) running = nullptr;
}

void RamWrites::sliceStarts() { running = this; }
void RamWrites::sliceEnds() { running = nullptr; }

bool RamWrites::dataOnly(void* cpu, std::uint64_t address) {
  // Kept before the range test, so a writable fill of any page teaches it and markCode can flush.
  cpu_ = cpu;
  if (address < base_ || address - base_ >= size_) return false;
  return (codePages_ >> ((address - base_) / kPageSize) & 1) == 0;
}

void RamWrites::markCode(std::uint64_t address, std::uint32_t size) {
  const std::uint64_t first = address < base_ ? 0 : (address - base_) / kPageSize;
  // The block must end above base_, as watchesBlock tests, or the unsigned subtraction wraps. A
  // size of 0 counts as one byte. A 4-byte block at offset 0x3FE ends at 0x402 and so marks pages
  // 0 and 1.
  const std::uint64_t end =
      std::min<std::uint64_t>(address + std::max<std::uint32_t>(size, 1) - base_, size_);
  for (std::uint64_t page = first; page * kPageSize < end; ++page) {
    if ((codePages_ >> page & 1) != 0) continue;
    codePages_ |= std::uint64_t{1} << page;
    // Entries filled while the page held no code let stores through unchecked.
    if (cpu_ != nullptr) libraryTlb().flushPage(cpu_, base_ + static_cast<std::uint32_t>(page * kPageSize));
  }
}

}  // namespace fgsim

#ifdef FGSIM_TLB_FILL_STAND_IN
extern "C" void tlb_set_page_with_attrs_arm(void* cpu, std::uint32_t vaddr, std::uint64_t paddr,
                                            std::uint32_t attrs, int prot, int mmuIndex, std::uint32_t size) {
  const fgsim::LibraryTlb& tlb = fgsim::libraryTlb();
  if (tlb.fill == nullptr) {
    // Unicorn's C frames cannot carry an exception; start-up checks this first.
    std::fprintf(stderr, "fgsim: internal error: libunicorn has no tlb_set_page_with_attrs_arm\n");
    std::abort();
  }
  tlb.fill(cpu, vaddr, paddr, attrs, prot, mmuIndex, size);
  // Must follow the real fill, which makes the entry that setDirty changes. The page is judged by
  // its physical address, the entry found by its virtual one.
  if ((prot & fgsim::kPageWrite) != 0 && fgsim::running != nullptr && fgsim::running->dataOnly(cpu, paddr))
    tlb.setDirty(cpu, vaddr);
}
#endif
