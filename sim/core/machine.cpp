#include "core/machine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_map>

#include "core/elf_image.h"
#include "core/nvic.h"
#include "core/ram_writes.h"
#include "core/thumb_interpreter.h"
#include "core/thumb_timing.h"

namespace fgsim {

namespace {

constexpr std::uint32_t kFlashBase = 0x00000000;
constexpr std::uint32_t kFlashSize = 256 * 1024;
constexpr std::uint32_t kSramBase = 0x20000000;
constexpr std::uint32_t kSramSize = 32 * 1024;
constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint32_t kSysCtlBase = 0x400FE000;
constexpr std::uint32_t kSysCtlEnd = 0x400FF000;
constexpr std::uint32_t kNeverExecuted = 0x30000000;  // unmapped: uc_emu_start's `until` is never reached

constexpr std::uint32_t kResetLr = 0xFFFFFFFF;  // a return from the reset handler faults
constexpr std::uint32_t kExcReturnThread = 0xFFFFFFF9;
constexpr std::uint32_t kExcReturnHandler = 0xFFFFFFF1;
constexpr std::uint32_t kXpsrStackAligned = 1u << 9;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr unsigned kEntryCycles = 12;
constexpr unsigned kReturnCycles = 10;
constexpr unsigned kExceptionExit = 8;  // Unicorn's EXCP_EXCEPTION_EXIT on the M profile
constexpr std::size_t kRecentAccesses = 8;
constexpr std::uint64_t kNoBreak = ~std::uint64_t{0};

// SysCtlDelay as `subs r0, #1; bne <itself>; bx lr`: 3 cycles per count.
constexpr std::array<std::uint16_t, 3> kDelayLoop = {0x3801, 0xD1FD, 0x4770};
constexpr unsigned kDelayCyclesPerCount = 3;

// What a reads-only block can change: the core registers and the flags.
constexpr std::array<int, 16> kCoreRegisters = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR};
constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

// Interpreted blocks run on the core registers before xPSR: r0-r12, SP (which
// they never change: written back as read) and LR. Flags and PC go apart.
constexpr std::size_t kInterpretedRegisters = kCoreRegisters.size() - 1;
static_assert(kCoreRegisters[kInterpretedRegisters] == UC_ARM_REG_XPSR &&
              kInterpretedRegisters == CoreRegisters{}.r.size());
constexpr std::uint32_t kPeripheralBase = 0x40000000;
constexpr std::uint32_t kPeripheralSize = 0x00100000;

constexpr std::array<int, 8> kFrameRegisters = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                                UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR,
                                                UC_ARM_REG_PC, UC_ARM_REG_XPSR};

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

struct Machine::Impl : Bus {
  struct Region {
    Impl* machine;
    std::uint32_t base;
    std::uint32_t size;
    MmioDevice* device;
    std::string name;
  };

  Impl(const std::string& elfPath, MachineOptions options);
  ~Impl() override;

  void map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) override;

  // ---- time ----
  Picos timeAt(std::uint64_t c) const { return timeBase + (c - cycleBase) * period; }
  std::uint64_t cyclesAt(Picos t) const {
    if (t == kNever) return ~std::uint64_t{0};
    return t <= timeBase ? cycleBase : cycleBase + (t - timeBase + period - 1) / period;
  }
  Picos now() const { return timeAt(cycles); }
  void updateStop() {
    const Picos stop = std::min(target, scheduler.nextDue());
    if (stop == stopTime && stopKnown) return;
    stopTime = stop;
    stopKnown = true;
    stopCycles = cyclesAt(stop);
  }
  void updateClock(std::uint64_t atCycles);
  Picos accessTime();

  // ---- CPU ----
  std::uint32_t reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(uc, id, &value);
    return value;
  }
  void setReg(int id, std::uint32_t value) { uc_reg_write(uc, id, &value); }
  void refreshFlags() { setReg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV)); }
  bool run(Picos until);
  unsigned dueException() const;
  void enterException(unsigned exception, std::uint32_t returnAddress);
  void returnFromException();
  // A block the CPU has run: its timing and, for flash code made only of the
  // instructions the core interprets, its decoded form.
  struct KnownBlock {
    BlockTiming timing;
    std::optional<InterpretedBlock> interpreted;
  };
  const KnownBlock& known(std::uint64_t address, std::uint32_t size) {
    if (address < kFlashSize) {
      const KnownBlock* block = flashBlocks[address / 2];
      if (block != nullptr && block->timing.size == size) return *block;
    }
    return findOrTimeBlock(address, size);
  }
  const KnownBlock& findOrTimeBlock(std::uint64_t address, std::uint32_t size);
  void fastForwardDelay();
  // Polling loops: a reads-only block that branches to itself and starts two
  // turns in a row with the same core registers (no exception between) turns
  // the same way again as long as its peripheral reads return what they
  // returned in the last turn. Such turns are made here instead of on the CPU:
  // each read at the time the CPU would make it, with its side effects, turn
  // by turn until the next event is due (the CPU stops as it would at that
  // turn's start) or a read returns something new: that turn then runs on the
  // CPU, which receives the reads already made, in order.
  struct PollRead {
    const Region* region;
    std::uint32_t offset;
    unsigned size;
    std::uint32_t value;
  };
  struct PollLoop {
    std::uint64_t address = kNoBlock;  // the block watched
    std::uint64_t exceptions = 0;
    std::uint16_t written = 0;                                     // the registers compared
    std::array<std::uint32_t, kCoreRegisters.size()> registers{};  // at the start of the last turn
    std::vector<PollRead> reads;                                   // of the last turn
    bool logging = false;                                          // the running block is that turn
    std::vector<PollRead> replay;                                  // reads made for the running turn
    std::size_t replayed = 0;
  };
  bool pollTurn(std::uint64_t address, const BlockTiming& block);
  // Loops of interpreted blocks: when the CPU branches back from an
  // interpreted block to an earlier one, it stops before that block and the
  // core runs the loop's blocks itself, with the block hook's checks at each
  // block's start and each access at the cycle the CPU would make it, until
  // the next event is due or the code reaches a block it does not interpret
  // (or one whose accesses do not all reach peripherals). The CPU resumes there.
  void interpret(std::uint32_t pc);
  // In a polling block run again with the registers of its last turn: the
  // turns from this one on that repeat that turn exactly (each read before the
  // next event and before its register may change, see MmioDevice::steadyUntil)
  // are skipped, their reads noted at their times. Returns how many.
  struct Peripherals;
  std::uint64_t skipRepeatedTurns(const KnownBlock& block, const CoreRegisters& regs,
                                  const Peripherals& peripherals);
  bool breaksAt(std::uint64_t address) const {
    return address == breakAt || std::any_of(faultHandlers.begin(), faultHandlers.end(),
                                             [address](std::uint32_t h) { return h != 0 && h == address; });
  }
  std::uint32_t readDevice(const Region& region, std::uint32_t offset, unsigned size, Picos at);
  void writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size);
  void noteStack(std::uint32_t sp) { lowestSp = std::min(lowestSp, sp); }
  void fault(const std::string& what, std::uint32_t pc);

  // ---- callbacks ----
  static void onBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void onInterrupt(uc_engine* uc, std::uint32_t intno, void* self);
  static bool onInvalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                        void* self);
  static std::uint64_t onRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* region);
  static void onWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* region);
  void note(const Region& region, std::uint32_t offset, std::uint32_t value, unsigned size, bool write);

  const Region* regionAt(std::uint32_t address) const {
    if (address - kPeripheralBase < kPeripheralSize)
      return peripheralPages[(address - kPeripheralBase) / kPageSize];
    return address - kScsBase < kScsSize ? scs : nullptr;
  }
  std::uint32_t readMemory(std::uint32_t address, unsigned size) const;

  ElfImage elf;
  bool shortcuts;
  Scheduler scheduler;
  Nvic nvic;
  uc_engine* uc = nullptr;
  RamWrites ram{kSramBase, kSramSize};
  std::deque<Region> regions;
  std::unique_ptr<Board> board;

  std::uint64_t cycles = 0;
  std::uint64_t cycleBase = 0;
  Picos timeBase = 0;
  Picos period = periodOfHz(16'000'000);
  std::uint32_t clockHz = 16'000'000;
  Picos target = 0;
  std::uint64_t stopCycles = 0;
  Picos stopTime = kNever;  // what stopCycles was computed from,
  bool stopKnown = false;   // at the current clock
  bool stopRequested = false;
  bool irqCheck = true;

  std::uint64_t blockStartCycles = 0;
  // The running block's access offsets (none between slices), copied out of its
  // BlockTiming because every peripheral access looks them up.
  const std::uint16_t* accessOffsets = nullptr;
  unsigned accessCount = 0;
  unsigned accessIndex = 0;
  std::uint64_t expectedNext = 0;

  std::vector<const KnownBlock*> flashBlocks = std::vector<const KnownBlock*>(kFlashSize / 2, nullptr);
  std::deque<KnownBlock> blocks;  // stable addresses for the pointers here
  std::unordered_map<std::uint64_t, const KnownBlock*> ramBlocks;
  std::vector<const Region*> peripheralPages =
      std::vector<const Region*>(kPeripheralSize / kPageSize, nullptr);
  const Region* scs = nullptr;

  PollLoop poll;
  std::uint64_t lastBlock = kNoBlock;      // the block accounted last
  bool lastInterpreted = false;            // that block is one the core interprets
  std::uint64_t interpretFrom = kNoBlock;  // the loop the CPU stopped for
  std::uint64_t exceptionCount = 0;
  std::uint32_t delayLoop = 0;  // SysCtlDelay's address when its loop is the known one
  std::array<std::uint32_t, 3> faultHandlers{};
  std::uint64_t breakAt = kNoBreak;
  bool breakHit = false;

  std::uint32_t stackTop = 0;
  std::uint32_t lowestSp = 0;
  std::array<std::uint64_t, kFirstIrqException + kIrqCount> entries{};
  std::uint64_t faults = 0;
  std::uint64_t slices = 0;
  // Not next to `cycles`: the compiler would then add to both with one 16-byte
  // load, which stalls on the 8-byte store to `cycles` just before it (taken branch).
  std::uint64_t instructions = 0;

  bool faulted = false;
  std::string report;
  bool recording = false;
  std::vector<MmioAccess> record;
  std::array<MmioAccess, kRecentAccesses> recent{};  // ring, the oldest at recentCount % size once full
  std::uint64_t recentCount = 0;
};

Machine::Impl::Impl(const std::string& elfPath, MachineOptions options)
    : elf(elfPath), shortcuts(options.shortcuts) {
  if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK) throw std::runtime_error("cannot open Unicorn");
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4);
  int model = -1;
  uc_ctl_get_cpu_model(uc, &model);
  if (model != UC_CPU_ARM_CORTEX_M4) throw std::runtime_error("Unicorn did not give a Cortex-M4");
  uc_mem_map(uc, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
  uc_mem_map(uc, kSramBase, kSramSize, UC_PROT_ALL);
  for (const Segment& s : elf.segments()) {
    const bool inFlash = s.address + s.bytes.size() <= kFlashBase + kFlashSize;
    const bool inSram = s.address >= kSramBase && s.address + s.bytes.size() <= kSramBase + kSramSize;
    if (!inFlash && !inSram)
      throw std::runtime_error(elfPath + ": segment at " + hex(s.address) + " outside flash and SRAM");
    uc_mem_write(uc, s.address, s.bytes.data(), s.bytes.size());
  }
  nvic.onChange([this] { irqCheck = true; });
  map(kScsBase, kScsSize, nvic, "SCS");
  board = std::make_unique<Board>(scheduler, nvic);
  board->mapInto(*this);
  clockHz = board->systemClockHz();
  period = periodOfHz(clockHz);

  if (const Symbol* delay = elf.find("SysCtlDelay")) {
    std::array<std::uint16_t, 3> code{};
    uc_mem_read(uc, delay->address, code.data(), sizeof code);
    if (code == kDelayLoop) delayLoop = delay->address;
  }
  const char* handlers[] = {"NmiSR", "FaultISR", "IntDefaultHandler"};
  for (unsigned i = 0; i < faultHandlers.size(); ++i) {
    if (const Symbol* s = elf.find(handlers[i])) faultHandlers[i] = s->address;
  }

  uc_hook hook;
  uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&onBlock), this, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&onInterrupt), this, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&onInvalid), this, 1, 0);

  const std::uint32_t sp = readMemory(kFlashBase, 4);
  const std::uint32_t pc = readMemory(kFlashBase + 4, 4);
  setReg(UC_ARM_REG_MSP, sp);
  setReg(UC_ARM_REG_SP, sp);
  setReg(UC_ARM_REG_LR, kResetLr);
  setReg(UC_ARM_REG_PC, pc | 1);
  expectedNext = pc & ~1u;
  const Symbol* stack = elf.find("pui32Stack");
  stackTop = stack ? stack->address + stack->size : sp;
  lowestSp = stackTop;
}

Machine::Impl::~Impl() {
  if (uc) uc_close(uc);
}

void Machine::Impl::map(std::uint32_t base, std::uint32_t size, MmioDevice& device, std::string name) {
  const std::uint32_t mapped = (size + kPageSize - 1) / kPageSize * kPageSize;
  regions.push_back(Region{this, base, mapped, &device, std::move(name)});
  Region& r = regions.back();
  if (uc_mmio_map(uc, base, mapped, &onRead, &r, &onWrite, &r) != UC_ERR_OK)
    throw std::runtime_error("cannot map " + r.name + " at " + hex(base) + " (overlap or misaligned)");
  if (base == kScsBase) {
    scs = &r;
  } else if (base - kPeripheralBase < kPeripheralSize && mapped <= kPeripheralBase + kPeripheralSize - base) {
    for (std::uint32_t page = 0; page < mapped / kPageSize; ++page)
      peripheralPages[(base - kPeripheralBase) / kPageSize + page] = &r;
  } else {
    throw std::runtime_error("cannot map " + r.name + " at " + hex(base) + ": outside the peripheral space");
  }
}

std::uint32_t Machine::Impl::readMemory(std::uint32_t address, unsigned size) const {
  if (const Region* r = regionAt(address)) {
    const std::uint32_t offset = address - r->base;
    const std::uint32_t word = r->device->peek(offset & ~3u) >> (8 * (offset & 3));
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
  }
  std::uint32_t value = 0;
  if (uc_mem_read(uc, address, &value, size) != UC_ERR_OK)
    throw std::runtime_error("no memory at " + hex(address));
  return value;
}

void Machine::Impl::updateClock(std::uint64_t atCycles) {
  const std::uint32_t hz = board->systemClockHz();
  if (hz == clockHz || hz == 0) return;
  timeBase = timeAt(atCycles);
  cycleBase = atCycles;
  clockHz = hz;
  period = periodOfHz(hz);
  stopKnown = false;
}

inline Picos Machine::Impl::accessTime() {
  std::uint64_t at = cycles;
  if (accessCount != 0) {
    at = blockStartCycles + accessOffsets[std::min(accessIndex, accessCount - 1)];
    ++accessIndex;
  }
  return std::max(timeAt(at), scheduler.now());
}

inline void Machine::Impl::note(const Region& region, std::uint32_t offset, std::uint32_t value,
                                unsigned size, bool write) {
  const MmioAccess access{scheduler.now(), region.base + offset, value, static_cast<std::uint8_t>(size),
                          write};
  if (recording) record.push_back(access);
  recent[recentCount++ % recent.size()] = access;
}

inline std::uint32_t Machine::Impl::readDevice(const Region& region, std::uint32_t offset, unsigned size,
                                               Picos at) {
  scheduler.runUntil(at);
  const std::uint32_t value = region.device->read(offset, size);
  note(region, offset, value, size, false);
  updateStop();
  return value;
}

std::uint64_t Machine::Impl::onRead(uc_engine*, std::uint64_t offset, unsigned size, void* region) {
  const Region& r = *static_cast<Region*>(region);
  Impl& m = *r.machine;
  const auto at = static_cast<std::uint32_t>(offset);
  PollLoop& poll = m.poll;
  if (poll.replayed < poll.replay.size()) {
    const PollRead& made = poll.replay[poll.replayed++];
    if (made.region != &r || made.offset != at || made.size != size)
      m.fault("fgsim internal: polling turn replayed out of order at " + hex(r.base + at),
              m.reg(UC_ARM_REG_PC));
    ++m.accessIndex;
    return made.value;
  }
  const std::uint32_t value = m.readDevice(r, at, size, m.accessTime());
  if (poll.logging) poll.reads.push_back(PollRead{&r, at, size, value});
  return value;
}

inline void Machine::Impl::writeDevice(const Region& region, std::uint32_t offset, std::uint32_t value,
                                       unsigned size) {
  const Picos t = accessTime();
  scheduler.runUntil(t);
  region.device->write(offset, value, size);
  note(region, offset, value, size, true);
  if (region.base + offset >= kSysCtlBase && region.base + offset < kSysCtlEnd) updateClock(cyclesAt(t));
  updateStop();
}

void Machine::Impl::onWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* region) {
  const Region& r = *static_cast<Region*>(region);
  r.machine->writeDevice(r, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(value), size);
}

const Machine::Impl::KnownBlock& Machine::Impl::findOrTimeBlock(std::uint64_t address, std::uint32_t size) {
  const KnownBlock** slot = nullptr;
  if (address < kFlashSize) {
    slot = &flashBlocks[address / 2];
  } else {
    slot = &ramBlocks[address];
  }
  if (*slot != nullptr && (*slot)->timing.size == size) return **slot;
  std::vector<std::uint16_t> code(size / 2 + 1, 0);
  uc_mem_read(uc, address, code.data(), size);
  blocks.push_back(KnownBlock{timeBlock(code.data(), size), std::nullopt});
  // SRAM code may be rewritten; only flash blocks are interpreted.
  if (address < kFlashSize) {
    blocks.back().interpreted = decodeBlock(code.data(), static_cast<std::uint32_t>(address), size);
    if (blocks.back().interpreted &&
        blocks.back().interpreted->code.size() != blocks.back().timing.instructions)
      blocks.back().interpreted.reset();
  }
  *slot = &blocks.back();
  return blocks.back();
}

void Machine::Impl::fastForwardDelay() {
  // Skip whole turns of the loop up to the next event; the turns still due run normally.
  const std::uint32_t r0 = reg(UC_ARM_REG_R0);
  const std::uint64_t remaining = r0 == 0 ? (std::uint64_t{1} << 32) : r0;
  if (remaining <= 1 || stopCycles <= cycles) return;
  // The turn that runs next on the CPU must start before the stop, as the block hook would have it.
  const std::uint64_t skip = std::min(remaining - 1, (stopCycles - cycles - 1) / kDelayCyclesPerCount);
  if (skip == 0) return;
  setReg(UC_ARM_REG_R0, static_cast<std::uint32_t>(remaining - skip));
  cycles += skip * kDelayCyclesPerCount;
  instructions += skip * 2;
}

void Machine::Impl::onBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self) {
  Impl& m = *static_cast<Impl*>(self);
  m.ram.codeRuns(address, size);
  m.poll.logging = false;
  m.poll.replay.clear();
  m.poll.replayed = 0;
  if (address != m.expectedNext) m.cycles += 1;  // the branch that got here was taken
  m.expectedNext = address;
  if (address == m.breakAt) {
    m.breakHit = true;
    m.stopRequested = true;
    uc_emu_stop(uc);
    return;
  }
  for (const std::uint32_t handler : m.faultHandlers) {
    if (handler != 0 && address == handler) {
      const auto symbol = m.elf.containing(handler);
      m.fault("entered " + (symbol ? symbol->name : hex(handler)), static_cast<std::uint32_t>(address));
      return;
    }
  }
  if (m.cycles >= m.stopCycles || (m.irqCheck && m.dueException() != 0)) {
    m.stopRequested = true;
    uc_emu_stop(uc);
    return;
  }
  m.irqCheck = false;
  const KnownBlock& known = m.known(address, size);
  const BlockTiming& block = known.timing;
  if (m.shortcuts) {
    if (block.readsOnly && !block.accessOffsets.empty() && m.lastBlock == address) {
      if (m.pollTurn(address, block)) return;
    } else {
      m.poll.address = kNoBlock;
      if (known.interpreted && m.lastInterpreted && address < m.lastBlock) {
        m.interpretFrom = address;
        m.stopRequested = true;
        uc_emu_stop(uc);
        return;
      }
    }
    if (address == m.delayLoop && m.delayLoop != 0) m.fastForwardDelay();
  }
  m.lastBlock = address;
  m.lastInterpreted = known.interpreted.has_value();
  if (block.stackDrop != 0) m.noteStack(m.reg(UC_ARM_REG_SP) - block.stackDrop);
  m.blockStartCycles = m.cycles;
  m.accessOffsets = block.accessOffsets.data();
  m.accessCount = static_cast<unsigned>(block.accessOffsets.size());
  m.accessIndex = 0;
  m.cycles += block.cycles;
  m.instructions += block.instructions;
  m.expectedNext = address + size;
  if (block.changesMask) m.irqCheck = true;
}

bool Machine::Impl::pollTurn(std::uint64_t address, const BlockTiming& block) {
  // The registers the block may write, and the flags: all else stays as it was.
  std::array<int, kCoreRegisters.size()> ids;
  std::array<std::uint32_t, kCoreRegisters.size()> now{};  // zero past `count`: compared whole
  std::array<void*, kCoreRegisters.size()> pointers;
  int count = 0;
  for (unsigned mask = block.writtenRegisters; mask != 0; mask &= mask - 1)
    ids[count++] = kCoreRegisters[std::countr_zero(mask)];
  ids[count++] = UC_ARM_REG_XPSR;
  for (int i = 0; i < count; ++i) pointers[i] = &now[i];
  uc_reg_read_batch(uc, ids.data(), pointers.data(), count);
  if (poll.address != address || poll.exceptions != exceptionCount ||
      poll.written != block.writtenRegisters || now != poll.registers) {
    poll.address = address;
    poll.exceptions = exceptionCount;
    poll.written = block.writtenRegisters;
    poll.registers = now;
    poll.reads.clear();
    poll.logging = true;
    return false;
  }
  const std::uint64_t turnCycles = block.cycles + 1;  // with the taken branch back
  const auto& offsets = block.accessOffsets;
  for (;;) {
    if (cycles >= stopCycles || (irqCheck && dueException() != 0)) {
      stopRequested = true;
      uc_emu_stop(uc);
      return true;
    }
    irqCheck = false;
    if (poll.reads.empty()) {
      // Nothing the turn reads can change before the next event: go straight there.
      const std::uint64_t turns = (stopCycles - cycles + turnCycles - 1) / turnCycles;
      cycles += turns * turnCycles;
      instructions += turns * block.instructions;
      continue;
    }
    for (std::size_t i = 0; i < poll.reads.size(); ++i) {
      const PollRead& last = poll.reads[i];
      const Picos at = std::max(timeAt(cycles + offsets[std::min(i, offsets.size() - 1)]), scheduler.now());
      const std::uint32_t value = readDevice(*last.region, last.offset, last.size, at);
      if (value != last.value) {
        // This turn runs on the CPU with the reads made so far; they start the new log.
        poll.reads.resize(i + 1);
        poll.reads[i].value = value;
        poll.replay = poll.reads;
        poll.logging = true;
        return false;
      }
    }
    cycles += turnCycles;
    instructions += block.instructions;
  }
}

struct Machine::Impl::Peripherals {
  static constexpr std::size_t kMaxOps = 8;
  Impl& m;
  std::array<const Region*, kMaxOps> regions{};  // of the block's memory ops, resolved at its start
  std::array<std::uint32_t, kMaxOps> values{};   // what its loads returned
  std::uint32_t load(std::size_t n, std::uint32_t address, unsigned size) {
    const Region& r = *regions[n];
    values[n] = m.readDevice(r, address - r.base, size, m.accessTime());
    return values[n];
  }
  void store(std::size_t n, std::uint32_t address, std::uint32_t value, unsigned size) {
    const Region& r = *regions[n];
    m.writeDevice(r, address - r.base, size == 4 ? value : value & ((1u << (8 * size)) - 1), size);
  }
};

void Machine::Impl::interpret(std::uint32_t pc) {
  CoreRegisters regs;
  std::array<void*, kInterpretedRegisters> pointers;
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &regs.r[i];
  uc_reg_read_batch(uc, const_cast<int*>(kCoreRegisters.data()), pointers.data(),
                    static_cast<int>(pointers.size()));
  regs.nzcv = reg(UC_ARM_REG_APSR_NZCV);

  Peripherals peripherals{*this};
  CoreRegisters turnStart;  // the registers at the start of the block run last,
  bool loadsKnown = false;  // whose loads are in `peripherals.values`
  bool skipped = false;     // its turns were just skipped: the next one reads something new
  for (;;) {
    const KnownBlock* block = pc < kFlashSize ? flashBlocks[pc / 2] : nullptr;
    if (block == nullptr || !block->interpreted) break;
    const InterpretedBlock& code = *block->interpreted;
    if (code.memoryOps.size() > Peripherals::kMaxOps) break;
    // What the block hook does at a block's start, in its order.
    if (pc != expectedNext) cycles += 1;
    expectedNext = pc;
    if (breaksAt(pc) || cycles >= stopCycles || (irqCheck && dueException() != 0)) break;
    bool reachable = true;
    for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
      peripherals.regions[n] = regionAt(memoryAddress(code, n, regs));
      reachable = reachable && peripherals.regions[n] != nullptr;
    }
    if (!reachable) break;
    irqCheck = false;
    const bool again = pc == lastBlock && loadsKnown && !skipped && code.wordLoadsOnly && regs == turnStart;
    skipped = again && skipRepeatedTurns(*block, regs, peripherals) != 0;
    if (skipped) continue;
    const BlockTiming& timing = block->timing;
    blockStartCycles = cycles;
    accessOffsets = timing.accessOffsets.data();
    accessCount = static_cast<unsigned>(timing.accessOffsets.size());
    accessIndex = 0;
    cycles += timing.cycles;
    instructions += timing.instructions;
    lastBlock = pc;
    expectedNext = pc + timing.size;
    turnStart = regs;
    loadsKnown = true;
    pc = runBlock(code, regs, peripherals);
  }
  accessCount = 0;
  lastInterpreted = false;
  poll.address = kNoBlock;
  uc_reg_write_batch(uc, const_cast<int*>(kCoreRegisters.data()), pointers.data(),
                     static_cast<int>(pointers.size()));
  setReg(UC_ARM_REG_APSR_NZCV, regs.nzcv);
  setReg(UC_ARM_REG_PC, pc | 1);
}

std::uint64_t Machine::Impl::skipRepeatedTurns(const KnownBlock& block, const CoreRegisters& regs,
                                               const Peripherals& peripherals) {
  const InterpretedBlock& code = *block.interpreted;
  const BlockTiming& timing = block.timing;
  const std::uint64_t turnCycles = timing.cycles + 1;                         // with the taken branch back
  std::uint64_t turns = (stopCycles - cycles + turnCycles - 1) / turnCycles;  // starting before the stop
  const Picos nextDue = scheduler.nextDue();
  std::array<std::uint32_t, Peripherals::kMaxOps> offsets{};
  for (std::size_t n = 0; n < code.memoryOps.size(); ++n) {
    const Region& r = *peripherals.regions[n];
    offsets[n] = memoryAddress(code, n, regs) - r.base;
    const Picos steady = std::min(r.device->steadyUntil(offsets[n]), nextDue);
    const std::uint64_t at = cycles + timing.accessOffsets[std::min(n, timing.accessOffsets.size() - 1)];
    const std::uint64_t bound = cyclesAt(steady);  // reads must come before this cycle
    if (bound <= at || timeAt(at) < scheduler.now() || r.device->peek(offsets[n]) != peripherals.values[n])
      return 0;
    turns = std::min(turns, (bound - at + turnCycles - 1) / turnCycles);
  }
  // The skipped reads are noted as the CPU would have made them; unless the
  // record is on, only those that stay in the ring of recent accesses.
  const std::size_t ops = code.memoryOps.size();
  std::uint64_t firstTurn = 0;
  if (!recording && turns * ops > recent.size()) {
    firstTurn = turns - (recent.size() + ops - 1) / ops;
    recentCount += firstTurn * ops;
  }
  for (std::uint64_t turn = firstTurn; turn < turns; ++turn) {
    for (std::size_t n = 0; n < ops; ++n) {
      const std::size_t slot = std::min(n, timing.accessOffsets.size() - 1);
      scheduler.advanceTo(timeAt(cycles + turn * turnCycles + timing.accessOffsets[slot]));
      note(*peripherals.regions[n], offsets[n], peripherals.values[n], 4, false);
    }
  }
  cycles += turns * turnCycles;
  instructions += turns * timing.instructions;
  return turns;
}

unsigned Machine::Impl::dueException() const {
  return nvic.preemptingException(
      nvic.executionPriority(reg(UC_ARM_REG_PRIMASK) & 1, reg(UC_ARM_REG_BASEPRI)));
}

void Machine::Impl::enterException(unsigned exception, std::uint32_t returnAddress) {
  std::array<std::uint32_t, 8> frame{};
  for (unsigned i = 0; i < frame.size(); ++i) frame[i] = reg(kFrameRegisters[i]);
  frame[6] = returnAddress & ~1u;
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::uint32_t framePtr = sp - 32;
  frame[7] = (frame[7] & ~kXpsrStackAligned) | kXpsrThumb;
  if (framePtr & 4) {
    framePtr -= 4;
    frame[7] |= kXpsrStackAligned;
  }
  if (uc_mem_write(uc, framePtr, frame.data(), sizeof frame) != UC_ERR_OK) {
    fault("exception frame outside SRAM (SP " + hex(sp) + ")", returnAddress);
    return;
  }
  noteStack(framePtr);
  const bool nested = nvic.activeException() != 0;
  nvic.enter(exception);
  setReg(UC_ARM_REG_SP, framePtr);
  setReg(UC_ARM_REG_LR, nested ? kExcReturnHandler : kExcReturnThread);
  setReg(UC_ARM_REG_IPSR, exception);
  refreshFlags();
  const std::uint32_t vector = readMemory(nvic.vectorTable() + 4 * exception, 4);
  setReg(UC_ARM_REG_PC, vector | 1);
  cycles += kEntryCycles;
  expectedNext = vector & ~1u;
  ++entries[exception];
  ++exceptionCount;
}

void Machine::Impl::returnFromException() {
  const std::uint32_t excReturn = reg(UC_ARM_REG_PC) | 1;
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::array<std::uint32_t, 8> frame{};
  if (uc_mem_read(uc, sp, frame.data(), sizeof frame) != UC_ERR_OK) {
    fault("exception return with SP " + hex(sp) + " outside SRAM", excReturn);
    return;
  }
  const unsigned leaving = nvic.activeException();
  if (leaving == 0 || (excReturn != kExcReturnThread && excReturn != kExcReturnHandler)) {
    fault("unsupported exception return " + hex(excReturn), frame[6]);
    return;
  }
  nvic.leave(leaving);
  for (unsigned i = 0; i < 6; ++i) setReg(kFrameRegisters[i], frame[i]);
  setReg(UC_ARM_REG_SP, sp + 32 + ((frame[7] & kXpsrStackAligned) ? 4 : 0));
  setReg(UC_ARM_REG_XPSR, frame[7] & ~kXpsrStackAligned);
  setReg(UC_ARM_REG_IPSR, nvic.activeException());
  refreshFlags();
  cycles += kReturnCycles;
  const std::uint32_t resume = frame[6] & ~1u;
  // Tail-chain: a pending interrupt that may run now is entered without going back first.
  if (const unsigned next = dueException(); next != 0) {
    setReg(UC_ARM_REG_PC, resume | 1);
    enterException(next, resume);
    return;
  }
  setReg(UC_ARM_REG_PC, resume | 1);
  expectedNext = resume;
}

void Machine::Impl::onInterrupt(uc_engine*, std::uint32_t intno, void* self) {
  Impl& m = *static_cast<Impl*>(self);
  if (intno == kExceptionExit) {
    m.returnFromException();
    return;
  }
  const std::uint32_t pc = m.reg(UC_ARM_REG_PC);
  static const char* const kinds[] = {
      "", "undefined instruction", "supervisor call", "prefetch abort", "data abort", "", "", "breakpoint"};
  const std::string kind =
      intno < 8 && kinds[intno][0] != '\0' ? kinds[intno] : "CPU exception " + std::to_string(intno);
  m.fault(kind, pc);
}

bool Machine::Impl::onInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t value, void* self) {
  Impl& m = *static_cast<Impl*>(self);
  std::string what;
  switch (type) {
    case UC_MEM_WRITE_PROT:
      what = "write to flash at " + hex(static_cast<std::uint32_t>(address));
      break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
      what = "instruction fetch from " + hex(static_cast<std::uint32_t>(address));
      break;
    case UC_MEM_WRITE_UNMAPPED:
      what = "write of " + hex(static_cast<std::uint32_t>(value)) + " to unmapped " +
             hex(static_cast<std::uint32_t>(address));
      break;
    default:
      what = "read from unmapped " + hex(static_cast<std::uint32_t>(address));
      break;
  }
  what += " (" + std::to_string(size) + " bytes)";
  m.fault(what, m.reg(UC_ARM_REG_PC));
  return false;
}

void Machine::Impl::fault(const std::string& what, std::uint32_t pc) {
  if (faulted) return;
  faulted = true;
  ++faults;
  const unsigned exception = nvic.activeException();
  std::string text = "fgsim: firmware fault: " + what + "\n";
  text += "  pc      " + elf.describe(pc & ~1u) + " (start of the block running)\n";
  text += "  mode    ";
  if (exception == 0) {
    text += "thread\n";
  } else {
    const std::uint32_t vector = readMemory(nvic.vectorTable() + 4 * exception, 4) & ~1u;
    text += "handler of exception " + std::to_string(exception) + " (" + elf.describe(vector) + ")\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "  time    %.3f us, cycle %llu\n", static_cast<double>(now()) / 1e6,
                static_cast<unsigned long long>(cycles));
  text += line;
  text += "  last peripheral accesses (oldest first):\n";
  if (recentCount == 0) text += "    none\n";
  for (std::uint64_t i = recentCount - std::min<std::uint64_t>(recentCount, recent.size()); i < recentCount;
       ++i) {
    const MmioAccess& a = recent[i % recent.size()];
    std::snprintf(line, sizeof line, "    %12.3f us  %s %s %s (%u bytes)\n",
                  static_cast<double>(a.time) / 1e6, a.write ? "write" : "read ", hex(a.address).c_str(),
                  hex(a.value).c_str(), a.size);
    text += line;
  }
  report = text;
  stopRequested = true;
  uc_emu_stop(uc);
}

bool Machine::Impl::run(Picos until) {
  target = until;
  while (!faulted) {
    scheduler.runUntil(now());
    if (breakHit || now() >= until) break;
    std::uint32_t pc = reg(UC_ARM_REG_PC);
    if (const unsigned exception = dueException(); exception != 0) {
      enterException(exception, pc);
      if (faulted) break;
      pc = reg(UC_ARM_REG_PC);
    }
    updateStop();
    if (cycles >= stopCycles) continue;
    stopRequested = false;
    irqCheck = false;
    accessCount = 0;
    ++slices;
    const uc_err err = [&] {
      const RamWrites::Running active(ram);
      return uc_emu_start(uc, pc | 1, kNeverExecuted, 0, 0);
    }();
    accessCount = 0;
    if (faulted) break;
    if (err != UC_ERR_OK) {
      fault(err == UC_ERR_INSN_INVALID ? "undefined instruction" : uc_strerror(err), reg(UC_ARM_REG_PC));
      break;
    }
    if (interpretFrom != kNoBlock) {
      const auto from = static_cast<std::uint32_t>(interpretFrom);
      interpretFrom = kNoBlock;
      interpret(from);
      continue;
    }
    if (!stopRequested) {
      // WFI: sleep until the next event unless an interrupt already waits.
      if (nvic.preemptingException(nvic.executionPriority(false, 0)) == 0)
        cycles = std::max(cycles, stopCycles);
      expectedNext = reg(UC_ARM_REG_PC) & ~1u;
    }
  }
  return !faulted;
}

Machine::Machine(const std::string& elfPath, MachineOptions options)
    : impl_(std::make_unique<Impl>(elfPath, options)) {}
Machine::~Machine() = default;

Board& Machine::board() { return *impl_->board; }
Scheduler& Machine::scheduler() { return impl_->scheduler; }
InterruptLines& Machine::interruptLines() { return impl_->nvic; }
Picos Machine::now() const { return impl_->now(); }

bool Machine::runFor(Picos duration) { return impl_->run(impl_->now() + duration); }
bool Machine::runUntil(Picos time) { return impl_->run(time); }

bool Machine::runUntilFunction(const std::string& function, Picos timeout) {
  impl_->breakAt = symbolAddress(function);
  impl_->breakHit = false;
  if ((impl_->reg(UC_ARM_REG_PC) & ~1u) == impl_->breakAt) impl_->breakHit = true;
  if (!impl_->breakHit) impl_->run(impl_->now() + timeout);
  impl_->breakAt = kNoBreak;
  const bool hit = impl_->breakHit;
  impl_->breakHit = false;
  return hit;
}

bool Machine::faulted() const { return impl_->faulted; }
std::string Machine::faultReport() const { return impl_->report; }

std::uint32_t Machine::symbolAddress(const std::string& name) const {
  const Symbol* s = impl_->elf.find(name);
  if (!s) throw std::runtime_error("unknown symbol '" + name + "'");
  return s->address;
}

std::uint32_t Machine::symbolSize(const std::string& name) const {
  const Symbol* s = impl_->elf.find(name);
  if (!s) throw std::runtime_error("unknown symbol '" + name + "'");
  return s->size;
}

bool Machine::hasSymbol(const std::string& name) const { return impl_->elf.find(name) != nullptr; }

std::uint32_t Machine::read32(std::uint32_t address) const { return impl_->readMemory(address, 4); }
std::uint16_t Machine::read16(std::uint32_t address) const {
  return static_cast<std::uint16_t>(impl_->readMemory(address, 2));
}
std::uint8_t Machine::read8(std::uint32_t address) const {
  return static_cast<std::uint8_t>(impl_->readMemory(address, 1));
}
float Machine::readFloat(std::uint32_t address) const {
  const std::uint32_t bits = read32(address);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
void Machine::readBytes(std::uint32_t address, void* out, std::size_t size) const {
  auto* bytes = static_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = read8(address + static_cast<std::uint32_t>(i));
}

void Machine::recordMmio(bool on) { impl_->recording = on; }
const std::vector<MmioAccess>& Machine::mmioRecord() const { return impl_->record; }
void Machine::clearMmioRecord() { impl_->record.clear(); }

Stats Machine::stats() const {
  const Impl& m = *impl_;
  Stats s;
  s.cycles = m.cycles;
  s.instructions = m.instructions;
  s.stackPeak = m.stackTop - std::min(m.lowestSp, m.stackTop);
  s.spiWords = m.board->lcdDataWords();
  s.ssiBusyCycles = m.board->ssiBusyCycles();
  s.uartTxBytes = m.board->serialTxBytes();
  s.faults = m.faults;
  s.slices = m.slices;
  for (unsigned exception = 0; exception < m.entries.size(); ++exception) {
    if (m.entries[exception] == 0) continue;
    const std::uint32_t vector = m.readMemory(m.nvic.vectorTable() + 4 * exception, 4) & ~1u;
    const Symbol* handler = m.elf.containing(vector);
    s.irqEntries[handler ? handler->name : "exception_" + std::to_string(exception)] += m.entries[exception];
  }
  return s;
}

}  // namespace fgsim
