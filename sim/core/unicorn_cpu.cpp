#include "core/unicorn_cpu.h"

#include <cstdio>
#include <stdexcept>

#include "base/internal_error.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kNeverExecuted = 0x30000000;  // unmapped: uc_emu_start's `until` is never reached

void check(uc_err err, const char* call) {
  if (err != UC_ERR_OK) throw InternalError(std::string("Unicorn: ") + call + ": " + uc_strerror(err));
}

}  // namespace

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

UnicornCpu::UnicornCpu(const ElfImage& elf, const std::string& elfPath, AccessHandlers handlers)
    : handlers_(handlers) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "uc_ctl_set_cpu_model");
  int model = -1;
  check(uc_ctl_get_cpu_model(uc_, &model), "uc_ctl_get_cpu_model");
  if (model != UC_CPU_ARM_CORTEX_M4) throw InternalError("Unicorn did not give a Cortex-M4");
  check(uc_mem_map(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC), "uc_mem_map (flash)");
  check(uc_mem_map(uc_, kSramBase, kSramSize, UC_PROT_ALL), "uc_mem_map (SRAM)");
  for (const Segment& s : elf.segments()) {
    const bool inFlash = s.address + s.bytes.size() <= kFlashBase + kFlashSize;
    const bool inSram = s.address >= kSramBase && s.address + s.bytes.size() <= kSramBase + kSramSize;
    if (!inFlash && !inSram)
      throw std::runtime_error(elfPath + ": segment at " + hex(s.address) + " outside flash and SRAM");
    check(uc_mem_write(uc_, s.address, s.bytes.data(), s.bytes.size()), "uc_mem_write (segment)");
  }
}

UnicornCpu::~UnicornCpu() {
  if (uc_) uc_close(uc_);
}

void UnicornCpu::map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) {
  const std::uint32_t mapped = (size + kPageSize - 1) / kPageSize * kPageSize;
  regions_.push_back(Region{handlers_.owner, base, mapped, &device, std::move(name)});
  Region& r = regions_.back();
  if (uc_mmio_map(uc_, base, mapped, handlers_.read, &r, handlers_.write, &r) != UC_ERR_OK)
    throw InternalError("cannot map " + r.name + " at " + hex(base) + " (overlap or misaligned)");
  if (base == kScsBase) {
    scs_ = &r;
  } else if (base - kPeripheralBase < kPeripheralSize && mapped <= kPeripheralBase + kPeripheralSize - base) {
    for (std::uint32_t page = 0; page < mapped / kPageSize; ++page)
      peripheralPages_[(base - kPeripheralBase) / kPageSize + page] = &r;
  } else {
    throw InternalError("cannot map " + r.name + " at " + hex(base) + ": outside the peripheral space");
  }
}

std::uint32_t UnicornCpu::read(std::uint32_t address, unsigned size) const {
  if (const Region* r = regionAt(address)) {
    const std::uint32_t offset = address - r->base;
    const std::uint32_t word = r->device->peek(offset & ~3u) >> (8 * (offset & 3));
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
  }
  std::uint32_t value = 0;
  if (!readMemory(address, &value, size)) throw std::runtime_error("no memory at " + hex(address));
  return value;
}

bool UnicornCpu::readMemory(std::uint32_t address, void* out, std::size_t size) const {
  return uc_mem_read(uc_, address, out, size) == UC_ERR_OK;
}

bool UnicornCpu::writeMemory(std::uint32_t address, const void* data, std::size_t size) {
  return uc_mem_write(uc_, address, data, size) == UC_ERR_OK;
}

uc_hook UnicornCpu::addHook(int type, void* callback, void* user, std::uint64_t begin, std::uint64_t end) {
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, type, callback, user, begin, end), "uc_hook_add");
  return hook;
}

void UnicornCpu::removeHook(uc_hook hook) {
  check(uc_hook_del(uc_, hook), "uc_hook_del");
  hooksRemoved_ = true;
}

void UnicornCpu::dropTranslations() {
  // By range, where code can be: a whole flush makes Unicorn 2.0.1 touch its
  // entire code buffer (about 1 GB resident from then on).
  const auto dropAll = [this] {
    check(uc_ctl_remove_cache(uc_, kFlashBase, kFlashBase + kFlashSize), "uc_ctl_remove_cache (flash)");
    check(uc_ctl_remove_cache(uc_, kSramBase, kSramBase + kSramSize), "uc_ctl_remove_cache (SRAM)");
  };
  dropAll();
  if (hooksRemoved_) {
    // Unicorn 2.0.1 frees a deleted hook only when uc_emu_start returns; until
    // then every block it translates still calls it. A code hook compiled into
    // a block moves the stop a block hook asks for (the PC then reads another
    // block's start and code runs twice), so finish a start that runs nothing
    // (it ends at its first instruction, fresh from the drop above) and drop
    // its translation too.
    const std::uint32_t pc = reg(UC_ARM_REG_PC);
    check(uc_emu_start(uc_, pc | 1, pc & ~1u, 0, 0), "uc_emu_start (to free deleted hooks)");
    hooksRemoved_ = false;
    dropAll();
  }
}

uc_err UnicornCpu::start(std::uint32_t pc) { return uc_emu_start(uc_, pc | 1, kNeverExecuted, 0, 0); }

}  // namespace fgsim
