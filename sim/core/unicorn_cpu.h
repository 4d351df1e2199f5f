// The Cortex-M4 on Unicorn and the chip's memory map: flash, SRAM and the
// register blocks the models map, whose accesses reach the handlers the
// execution control gives. Every Unicorn set-up call is checked: a failure is
// fgsim's own (InternalError), never the firmware's.
//
// The one unit that speaks Unicorn's API: the rest of fgsim names registers,
// hooks and stops in the types below, so an upgrade of the engine touches
// this unit (and ram_writes.*, which patches the engine) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bus.h"
#include "core/elf_image.h"
#include "core/nvic.h"

struct uc_struct;  // the engine

namespace fgsim {

constexpr std::uint32_t kFlashBase = 0x00000000;
constexpr std::uint32_t kFlashSize = 256 * 1024;
constexpr std::uint32_t kSramBase = 0x20000000;
constexpr std::uint32_t kSramSize = 32 * 1024;
constexpr std::uint32_t kPeripheralBase = 0x40000000;
constexpr std::uint32_t kPeripheralSize = 0x00100000;
constexpr std::uint32_t kSysCtlBase = 0x400FE000;
constexpr std::uint32_t kSysCtlEnd = 0x400FF000;

std::string hex(std::uint32_t value);

// The CPU's registers. The values are the engine's own register numbers
// (checked in unicorn_cpu.cpp), so naming one costs no translation.
enum class Reg : int {
  r0 = 66,
  r1,
  r2,
  r3,
  r4,
  r5,
  r6,
  r7,
  r8,
  r9,
  r10,
  r11,
  r12,
  sp = 12,
  lr = 10,
  pc = 11,
  xpsr = 120,
  apsrNzcv = 2,  // the flags alone; writing them makes the engine notice a new IPSR
  ipsr = 114,
  msp = 115,
  psp = 116,
  control = 117,
  primask = 123,
  basepri = 124,
  faultmask = 126,
  fpscr = 6,
  d0 = 14,  // d0..d15 follow on: Reg(int(Reg::d0) + n)
};
constexpr Reg coreRegister(unsigned n) {
  return static_cast<Reg>(static_cast<int>(Reg::r0) + static_cast<int>(n));
}
constexpr Reg doubleRegister(unsigned n) {
  return static_cast<Reg>(static_cast<int>(Reg::d0) + static_cast<int>(n));
}

// The engine calls a hook with itself first (opaque here) and the hook's
// `user` pointer last; these are its signatures for a block or instruction
// start, an interrupt (exception number the engine raises) and the register
// blocks' accesses.
using CodeHook = void (*)(void* engine, std::uint64_t address, std::uint32_t size, void* user);
using InterruptHook = void (*)(void* engine, std::uint32_t number, void* user);
using MmioReadHandler = std::uint64_t (*)(void* engine, std::uint64_t offset, unsigned size, void* user);
using MmioWriteHandler = void (*)(void* engine, std::uint64_t offset, unsigned size, std::uint64_t value,
                                  void* user);
// An access to memory that is not there or not permitted; false: the CPU stops.
enum class BadAccess { writeProtected, fetch, writeUnmapped, readUnmapped };
using BadAccessHook = bool (*)(void* user, BadAccess kind, std::uint32_t address, int size,
                               std::int64_t value);
// An SRAM read or write in a watched range (before it happens).
using MemoryHook = void (*)(void* user, bool write, std::uint32_t address, unsigned size);
// The engine's exception numbers that reach an InterruptHook on the M profile.
constexpr std::uint32_t kEngineExceptionExit = 8;  // a BX/POP of EXC_RETURN in handler mode
constexpr std::uint32_t kEngineBreakpoint = 7;     // a BKPT, the PC at it
using HookId = std::size_t;

// Why UnicornCpu::start returned.
enum class CpuExit { stopped, undefinedInstruction, failed };

class UnicornCpu : public Bus {
 public:
  // A mapped register block; `owner` is what the access handlers were given.
  struct Region {
    void* owner;
    std::uint32_t base;
    std::uint32_t size;
    MmioDevice* device;
    std::string name;
  };
  struct AccessHandlers {
    MmioReadHandler read;
    MmioWriteHandler write;
    void* owner;
  };

  // Opens a Cortex-M4 with flash (read, execute) and SRAM mapped, and loads
  // the ELF's segments; std::runtime_error naming `elfPath` for a segment
  // outside both. Blocks mapped later reach `handlers`.
  UnicornCpu(const ElfImage& elf, const std::string& elfPath, AccessHandlers handlers);
  ~UnicornCpu() override;
  UnicornCpu(const UnicornCpu&) = delete;
  UnicornCpu& operator=(const UnicornCpu&) = delete;

  // Bus: the SCS or a block in the peripheral space, whole 1 KiB pages.
  void map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) override;
  const Region* regionAt(std::uint32_t address) const {
    if (address - kPeripheralBase < kPeripheralSize)
      return peripheralPages_[(address - kPeripheralBase) / kPageSize];
    return address - kScsBase < kScsSize ? scs_ : nullptr;
  }

  // Memory as the CPU sees it, register blocks through their side-effect-free
  // peek. std::runtime_error where nothing is mapped.
  std::uint32_t read(std::uint32_t address, unsigned size) const;
  // Flash or SRAM only; false where nothing is mapped.
  bool readMemory(std::uint32_t address, void* out, std::size_t size) const;
  bool writeMemory(std::uint32_t address, const void* data, std::size_t size);
  // SRAM's kSramSize bytes as the CPU left them (read between a hook's calls only).
  const std::uint8_t* sram() const { return sram_->bytes; }

  std::uint32_t reg(Reg id) const;
  void setReg(Reg id, std::uint32_t value);
  // 32- or 64-bit registers (d0..d15) by pointer, `count` of them.
  void readRegisters(const Reg* ids, void* const* values, int count) const;
  void writeRegisters(const Reg* ids, void* const* values, int count);

  // Hooks on every block start, every instruction (or those in [begin, end]
  // only: the engine compiles the call into those alone, the rest pays
  // nothing), interrupts, bad accesses, and SRAM reads and writes in [begin, end].
  HookId addBlockHook(CodeHook hook, void* user);
  HookId addCodeHook(CodeHook hook, void* user);
  HookId addCodeHook(CodeHook hook, void* user, std::uint32_t begin, std::uint32_t end);
  HookId addInterruptHook(InterruptHook hook, void* user);
  HookId addBadAccessHook(BadAccessHook hook, void* user);
  HookId addMemoryHook(MemoryHook hook, void* user, std::uint32_t begin, std::uint32_t end);
  void removeHook(HookId hook);
  // Drops all translated code, so that hooks added or removed since reach
  // every instruction. Not from a hook.
  void dropTranslations();
  // Runs from `pc` until stop() (from a hook) or an error (then lastError()).
  CpuExit start(std::uint32_t pc);
  std::string lastError() const { return lastError_; }
  void stop();

  // What a hook that translates the engine's arguments is given: the hook and its user.
  struct TranslatedHook {
    void* hook;
    void* user;
  };

 private:
  static constexpr std::uint32_t kPageSize = 1024;

  // Only opens the engine: the constructor every other delegates to.
  explicit UnicornCpu(AccessHandlers handlers);
  HookId addTranslatedHook(int type, void* trampoline, void* hook, void* user, std::uint64_t begin,
                           std::uint64_t end);

  // The host memory behind SRAM, page-aligned as the engine's RAM is.
  struct alignas(4096) SramBytes {
    std::uint8_t bytes[kSramSize];
  };
  std::unique_ptr<SramBytes> sram_ = std::make_unique<SramBytes>();
  uc_struct* uc_ = nullptr;
  AccessHandlers handlers_;
  std::map<HookId, std::unique_ptr<TranslatedHook>> translatedHooks_;
  std::string lastError_;
  std::deque<Region> regions_;  // stable addresses: Unicorn keeps pointers to them
  std::vector<const Region*> peripheralPages_ =
      std::vector<const Region*>(kPeripheralSize / kPageSize, nullptr);
  const Region* scs_ = nullptr;
  bool hooksRemoved_ = false;  // a hook deleted since the engine last returned from a start
};

}  // namespace fgsim
