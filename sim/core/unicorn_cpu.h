// The Cortex-M4 on Unicorn and the chip's memory map: flash, SRAM and the
// register blocks the models map, whose accesses reach the handlers the
// execution control gives. Every Unicorn set-up call is checked: a failure is
// fgsim's own (InternalError), never the firmware's.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/bus.h"
#include "core/elf_image.h"
#include "core/nvic.h"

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
    uc_cb_mmio_read_t read;
    uc_cb_mmio_write_t write;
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

  std::uint32_t reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
  }
  void setReg(int id, std::uint32_t value) { uc_reg_write(uc_, id, &value); }
  void readRegisters(const int* ids, void* const* values, int count) const {
    uc_reg_read_batch(uc_, const_cast<int*>(ids), const_cast<void**>(values), count);
  }
  void writeRegisters(const int* ids, void* const* values, int count) {
    uc_reg_write_batch(uc_, const_cast<int*>(ids), const_cast<void**>(values), count);
  }

  // A hook on the instructions or accesses in [begin, end] (begin > end: all).
  uc_hook addHook(int type, void* callback, void* user, std::uint64_t begin = 1, std::uint64_t end = 0);
  void removeHook(uc_hook hook);
  // Drops all translated code, so that hooks added or removed since reach
  // every instruction. Not from a hook.
  void dropTranslations();
  // Runs from `pc` until stop() (from a hook) or an error.
  uc_err start(std::uint32_t pc);
  void stop() { uc_emu_stop(uc_); }

 private:
  static constexpr std::uint32_t kPageSize = 1024;

  uc_engine* uc_ = nullptr;
  AccessHandlers handlers_;
  std::deque<Region> regions_;  // stable addresses: Unicorn keeps pointers to them
  std::vector<const Region*> peripheralPages_ =
      std::vector<const Region*>(kPeripheralSize / kPageSize, nullptr);
  const Region* scs_ = nullptr;
  bool hooksRemoved_ = false;  // uc_hook_del since the last uc_emu_start returned
};

}  // namespace fgsim
