/*
 * Wraps one Unicorn engine set up as a Cortex-M4. Construction opens the engine, maps flash and
 * SRAM and copies in the ELF segments; devices and hooks are then added, and start runs code until
 * stop is called or the engine reports an error. Hooks whose signature differs from the engine's
 * pass through a trampoline with an entry kept in translatedHooks_. Removing a hook leaves a mark
 * in hooksRemoved_, which the next drop of translations acts on.
 */
#include "core/unicorn_cpu.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "base/internal_error.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kNeverExecuted = 0x30000000;  // unmapped: uc_emu_start's `until` is never reached

// Turns a refused engine call into an exception that names the call, for failures the caller has
// no way to handle.
void check(uc_err err, const char* call) {
  if (err != UC_ERR_OK) throw InternalError(std::string("Unicorn: ") + call + ": " + uc_strerror(err));
}

// Reg's values are the engine's register numbers.
static_assert(static_cast<int>(Reg::r0) == UC_ARM_REG_R0 && static_cast<int>(Reg::r12) == UC_ARM_REG_R12 &&
              UC_ARM_REG_R12 - UC_ARM_REG_R0 == 12);
// reg and setReg cast a Reg straight to the engine's number, so a mismatch has to stop the build;
// at run time it would reach the wrong register.
static_assert(static_cast<int>(Reg::sp) == UC_ARM_REG_SP && static_cast<int>(Reg::lr) == UC_ARM_REG_LR &&
              static_cast<int>(Reg::pc) == UC_ARM_REG_PC && static_cast<int>(Reg::xpsr) == UC_ARM_REG_XPSR &&
              static_cast<int>(Reg::apsrNzcv) == UC_ARM_REG_APSR_NZCV &&
              static_cast<int>(Reg::ipsr) == UC_ARM_REG_IPSR);
static_assert(static_cast<int>(Reg::msp) == UC_ARM_REG_MSP && static_cast<int>(Reg::psp) == UC_ARM_REG_PSP &&
              static_cast<int>(Reg::control) == UC_ARM_REG_CONTROL &&
              static_cast<int>(Reg::primask) == UC_ARM_REG_PRIMASK &&
              static_cast<int>(Reg::basepri) == UC_ARM_REG_BASEPRI &&
              static_cast<int>(Reg::faultmask) == UC_ARM_REG_FAULTMASK &&
              static_cast<int>(Reg::fpscr) == UC_ARM_REG_FPSCR);
static_assert(static_cast<int>(Reg::d0) == UC_ARM_REG_D0 && UC_ARM_REG_D15 - UC_ARM_REG_D0 == 15);
static_assert(kEngineExceptionExit == 8 && kEngineBreakpoint == 7);  // EXCP_EXCEPTION_EXIT, EXCP_BKPT

// fgsim's hook signatures are the engine's with its handle as void*.
static_assert(sizeof(uc_engine*) == sizeof(void*));

// Trampoline for addBadAccessHook: maps the engine's access type to a BadAccess and forwards the
// rest. The hook's result goes back to Unicorn, where true means the access was dealt with and may
// be retried, and false ends the run with an error.
bool onBadAccess(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                 void* entry) {
  // Also the answer for types the switch doesn't list, such as a read refused by protection.
  BadAccess kind = BadAccess::readUnmapped;
  switch (type) {
    case UC_MEM_WRITE_PROT:
      kind = BadAccess::writeProtected;
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      kind = BadAccess::fetch;
      break;
    case UC_MEM_WRITE_UNMAPPED:
      kind = BadAccess::writeUnmapped;
      break;
    default:
      break;
  }
  // The entry holds the hook as void*, so it must be cast back to exactly the type it was
  // registered with.
  const auto& e = *static_cast<const UnicornCpu::TranslatedHook*>(entry);
  return reinterpret_cast<BadAccessHook>(e.hook)(e.user, kind, static_cast<std::uint32_t>(address), size,
                                                 value);
}

// Trampoline for addMemoryHook, which registers for reads and writes only, so anything that is not
// UC_MEM_WRITE is a read. The value accessed is not passed on.
void onMemory(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* entry) {
  const auto& e = *static_cast<const UnicornCpu::TranslatedHook*>(entry);
  reinterpret_cast<MemoryHook>(e.hook)(e.user, type == UC_MEM_WRITE, static_cast<std::uint32_t>(address),
                                       static_cast<unsigned>(size));
}

}  // namespace

// Pads to eight digits: 0x1f gives "0x0000001f", 10 characters and the terminator.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

UnicornCpu::UnicornCpu(AccessHandlers handlers) : handlers_(handlers) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "uc_open");
}

// Delegating: once the engine is open the object is constructed, so a refusal
// below runs the destructor and closes the engine instead of leaking it.
UnicornCpu::UnicornCpu(const ElfImage& elf, const std::string& elfPath, AccessHandlers handlers)
    : UnicornCpu(handlers) {
  // Unicorn takes the model only before the engine is initialised, so this has to precede the
  // first mapping.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "uc_ctl_set_cpu_model");
  int model = -1;
  check(uc_ctl_get_cpu_model(uc_, &model), "uc_ctl_get_cpu_model");
  if (model != UC_CPU_ARM_CORTEX_M4) throw InternalError("Unicorn did not give a Cortex-M4");
  // Without write permission, a store by the running code ends up in onBadAccess as
  // writeProtected. uc_mem_write ignores that permission, so the segments below can still be
  // loaded.
  check(uc_mem_map(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC), "uc_mem_map (flash)");
  // The engine works directly on these bytes, so they must stay in place for as long as it is
  // open.
  check(uc_mem_map_ptr(uc_, kSramBase, kSramSize, UC_PROT_ALL, sram_->bytes), "uc_mem_map_ptr (SRAM)");
  for (const Segment& s : elf.segments()) {
    const bool inFlash = s.address + s.bytes.size() <= kFlashBase + kFlashSize;
    const bool inSram = s.address >= kSramBase && s.address + s.bytes.size() <= kSramBase + kSramSize;
    // A segment must fit whole in one of the two memories; one that runs past the end is refused.
    if (!inFlash && !inSram)
      throw std::runtime_error(elfPath + ": segment at " + hex(s.address) + " outside flash and SRAM");
    check(uc_mem_write(uc_, s.address, s.bytes.data(), s.bytes.size()), "uc_mem_write (segment)");
  }
}

UnicornCpu::~UnicornCpu() {
  // Members are destroyed after this body, so the regions and hook entries the engine points to
  // outlive it.
  if (uc_) uc_close(uc_);
}

// Registers a device both with the engine, for accesses by running code, and in scs_ or
// peripheralPages_, for lookups on the host side.
void UnicornCpu::map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) {
  // Rounds up to whole pages: with 0x1000-byte pages, 0x400 becomes 0x1000 and 0x1001 becomes
  // 0x2000.
  const std::uint32_t mapped = (size + kPageSize - 1) / kPageSize * kPageSize;
  regions_.push_back(Region{handlers_.owner, base, mapped, &device, std::move(name)});
  // The engine and the page table keep this address, so regions_ must not move its elements when
  // it grows.
  Region& r = regions_.back();
  if (uc_mmio_map(uc_, base, mapped, reinterpret_cast<uc_cb_mmio_read_t>(handlers_.read), &r,
                  reinterpret_cast<uc_cb_mmio_write_t>(handlers_.write), &r) != UC_ERR_OK)
    throw InternalError("cannot map " + r.name + " at " + hex(base) + " (overlap or misaligned)");
  if (base == kScsBase) {
    // The subtraction is unsigned: a base below kPeripheralBase wraps to a huge value and fails
    // the first test. The second compares with the space left, so no end address can overflow.
    scs_ = &r;
  } else if (base - kPeripheralBase < kPeripheralSize && mapped <= kPeripheralBase + kPeripheralSize - base) {
    for (std::uint32_t page = 0; page < mapped / kPageSize; ++page)
      peripheralPages_[(base - kPeripheralBase) / kPageSize + page] = &r;
  } else {
    throw InternalError("cannot map " + r.name + " at " + hex(base) + ": outside the peripheral space");
  }
}

// Device registers are read through peek, not through the engine's MMIO callback; other addresses
// come from engine memory.
std::uint32_t UnicornCpu::read(std::uint32_t address, unsigned size) const {
  if (const Region* r = regionAt(address)) {
    const std::uint32_t offset = address - r->base;
    // peek works on whole words: two bytes at offset 6 are the word at 4 shifted right by 16, then
    // masked with 0xffff.
    const std::uint32_t word = r->device->peek(offset & ~3u) >> (8 * (offset & 3));
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
  }
  // Starts at zero because a read of 1 or 2 bytes fills only the low ones. The size must not
  // exceed 4.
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

// For 32-bit registers only: Unicorn writes 8 bytes for a d register, which needs readRegisters
// with a large enough destination.
std::uint32_t UnicornCpu::reg(Reg id) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, static_cast<int>(id), &value);
  return value;
}

void UnicornCpu::setReg(Reg id, std::uint32_t value) { uc_reg_write(uc_, static_cast<int>(id), &value); }

// Each values[i] must point to storage as wide as the register ids[i]. The casts only satisfy the
// engine's non-const parameters.
void UnicornCpu::readRegisters(const Reg* ids, void* const* values, int count) const {
  static_assert(sizeof(Reg) == sizeof(int));
  uc_reg_read_batch(uc_, reinterpret_cast<int*>(const_cast<Reg*>(ids)), const_cast<void**>(values), count);
}

void UnicornCpu::writeRegisters(const Reg* ids, void* const* values, int count) {
  uc_reg_write_batch(uc_, reinterpret_cast<int*>(const_cast<Reg*>(ids)), const_cast<void**>(values), count);
}

namespace {

// The defaults put begin above end, which Unicorn takes as every address.
HookId addEngineHook(uc_engine* uc, int type, void* callback, void* user, std::uint64_t begin = 1,
                     std::uint64_t end = 0) {
  uc_hook hook;
  check(uc_hook_add(uc, &hook, type, callback, user, begin, end), "uc_hook_add");
  return hook;
}

}  // namespace

HookId UnicornCpu::addBlockHook(CodeHook hook, void* user) {
  return addEngineHook(uc_, UC_HOOK_BLOCK, reinterpret_cast<void*>(hook), user);
}

HookId UnicornCpu::addCodeHook(CodeHook hook, void* user) {
  return addEngineHook(uc_, UC_HOOK_CODE, reinterpret_cast<void*>(hook), user);
}

// Unicorn counts both begin and end as part of the range.
HookId UnicornCpu::addCodeHook(CodeHook hook, void* user, std::uint32_t begin, std::uint32_t end) {
  return addEngineHook(uc_, UC_HOOK_CODE, reinterpret_cast<void*>(hook), user, begin, end);
}

HookId UnicornCpu::addInterruptHook(InterruptHook hook, void* user) {
  return addEngineHook(uc_, UC_HOOK_INTR, reinterpret_cast<void*>(hook), user);
}

// Registers a trampoline with the engine and gives it the entry that holds the real hook and user.
HookId UnicornCpu::addTranslatedHook(int type, void* trampoline, void* hook, void* user, std::uint64_t begin,
                                     std::uint64_t end) {
  // On the heap, so the address given to the engine stays the same when ownership moves into the
  // map. If the engine refuses the hook, the entry is freed on the way out.
  auto entry = std::make_unique<TranslatedHook>(TranslatedHook{hook, user});
  const HookId id = addEngineHook(uc_, type, trampoline, entry.get(), begin, end);
  translatedHooks_[id] = std::move(entry);
  return id;
}

HookId UnicornCpu::addBadAccessHook(BadAccessHook hook, void* user) {
  return addTranslatedHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&onBadAccess),
                           reinterpret_cast<void*>(hook), user, 1, 0);
}

HookId UnicornCpu::addMemoryHook(MemoryHook hook, void* user, std::uint32_t begin, std::uint32_t end) {
  return addTranslatedHook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&onMemory),
                           reinterpret_cast<void*>(hook), user, begin, end);
}

void UnicornCpu::removeHook(HookId hook) {
  check(uc_hook_del(uc_, hook), "uc_hook_del");
  // Finds nothing for block, code and interrupt hooks, which have no entry.
  translatedHooks_.erase(hook);
  hooksRemoved_ = true;
}

void UnicornCpu::dropTranslations() {
  // By range, where code can be: a whole flush makes Unicorn 2.0.1 touch its
  // entire code buffer (about 1 GB resident from then on).
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 2> code = {
      {{kFlashBase, kFlashBase + kFlashSize}, {kSramBase, kSramBase + kSramSize}}};
  dropRanges(code);
}

// Covers begin up to but not including end, like the ranges above.
void UnicornCpu::dropTranslations(std::uint32_t begin, std::uint32_t end) {
  const std::pair<std::uint32_t, std::uint32_t> range{begin, end};
  dropRanges({&range, 1});
}

void UnicornCpu::dropRanges(std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
  const auto drop = [this, ranges] {
    for (const auto& [begin, end] : ranges)
      check(uc_ctl_remove_cache(uc_, begin, end), "uc_ctl_remove_cache");
  };
  drop();
  if (hooksRemoved_) {
    // Unicorn 2.0.1 frees a deleted hook only when uc_emu_start returns; until
    // then every block it translates still calls it. A code hook compiled into
    // a block moves the stop a block hook asks for (the PC then reads another
    // block's start and code runs twice), so finish a start that runs nothing
    // (it ends at its first instruction: the block at the PC, which a drop of
    // other ranges spares, is translated afresh with the stop at its start) and
    // drop its translation too: that block ends where it starts.
    const std::uint32_t pc = reg(Reg::pc);
    // Bit 0 is cleared to get the instruction's address; two bytes, the shortest Thumb
    // instruction, are enough to hit the block there.
    check(uc_ctl_remove_cache(uc_, pc & ~1u, (pc & ~1u) + 2), "uc_ctl_remove_cache (before the empty start)");
    check(uc_emu_start(uc_, pc | 1, pc & ~1u, 0, 0), "uc_emu_start (to free deleted hooks)");
    // Cleared only once the empty start has succeeded; if it throws, the next drop tries again.
    hooksRemoved_ = false;
    drop();
    check(uc_ctl_remove_cache(uc_, pc & ~1u, (pc & ~1u) + 2), "uc_ctl_remove_cache (the empty start)");
  }
}

// Bit 0 set in the start address selects Thumb state. With no timeout, no instruction limit and an
// end that is never reached, an OK result means a stop was asked for. lastError_ changes only when
// the result is failed.
CpuExit UnicornCpu::start(std::uint32_t pc) {
  const uc_err err = uc_emu_start(uc_, pc | 1, kNeverExecuted, 0, 0);
  if (err == UC_ERR_OK) return CpuExit::stopped;
  if (err == UC_ERR_INSN_INVALID) return CpuExit::undefinedInstruction;
  lastError_ = uc_strerror(err);
  return CpuExit::failed;
}

// Makes the uc_emu_start under way return without an error, which start reports as stopped.
void UnicornCpu::stop() { uc_emu_stop(uc_); }

}  // namespace fgsim
