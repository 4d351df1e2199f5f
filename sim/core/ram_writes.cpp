#include "core/ram_writes.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fgsim {

namespace {

constexpr std::uint32_t kPageSize = 1024;  // Unicorn's ARM target page
constexpr int kPageWrite = 2;              // QEMU's PAGE_WRITE in the fill's `prot`

thread_local RamWrites* running = nullptr;

}  // namespace

RamWrites::RamWrites(std::uint32_t base, std::uint32_t size) : base_(base), size_(size) {
  if (base % kPageSize != 0 || size % kPageSize != 0 || size / kPageSize > 64)
    throw std::runtime_error("RamWrites: SRAM must be whole pages, at most 64");
}

RamWrites::~RamWrites() {
  if (running == this) running = nullptr;
}

RamWrites::Running::Running(RamWrites& ram) { running = &ram; }
RamWrites::Running::~Running() { running = nullptr; }

}  // namespace fgsim

// The library's own symbols of its ARM target (QEMU 5.0 signatures:
// CPUState*, target_ulong = 32 bits, MemTxAttrs = 32 bits of flags).
extern "C" {
void tlb_set_dirty_arm(void* cpu, std::uint32_t vaddr);
void tlb_flush_page_arm(void* cpu, std::uint32_t vaddr);

void tlb_set_page_with_attrs_arm(void* cpu, std::uint32_t vaddr, std::uint64_t paddr, std::uint32_t attrs,
                                 int prot, int mmuIndex, std::uint32_t size) {
  using Fill = void (*)(void*, std::uint32_t, std::uint64_t, std::uint32_t, int, int, std::uint32_t);
  static const Fill real = [] {
    auto* f = reinterpret_cast<Fill>(dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_arm"));
    if (f == nullptr) {
      std::fprintf(stderr, "fgsim: libunicorn has no tlb_set_page_with_attrs_arm\n");
      std::abort();
    }
    return f;
  }();
  real(cpu, vaddr, paddr, attrs, prot, mmuIndex, size);
  if ((prot & fgsim::kPageWrite) != 0 && fgsim::running != nullptr && fgsim::running->dataOnly(cpu, paddr))
    tlb_set_dirty_arm(cpu, vaddr);
}
}

namespace fgsim {

bool RamWrites::dataOnly(void* cpu, std::uint64_t address) {
  cpu_ = cpu;
  if (address < base_ || address - base_ >= size_) return false;
  return (codePages_ >> ((address - base_) / kPageSize) & 1) == 0;
}

void RamWrites::markCode(std::uint64_t address, std::uint32_t size) {
  const std::uint64_t first = address < base_ ? 0 : (address - base_) / kPageSize;
  const std::uint64_t end =
      std::min<std::uint64_t>(address + std::max<std::uint32_t>(size, 1) - base_, size_);
  for (std::uint64_t page = first; page * kPageSize < end; ++page) {
    if ((codePages_ >> page & 1) != 0) continue;
    codePages_ |= std::uint64_t{1} << page;
    // Entries filled while the page held no code let stores through unchecked.
    if (cpu_ != nullptr) tlb_flush_page_arm(cpu_, base_ + static_cast<std::uint32_t>(page * kPageSize));
  }
}

}  // namespace fgsim
