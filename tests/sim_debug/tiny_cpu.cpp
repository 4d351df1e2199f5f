/*
 * Runs a short Thumb program in simulated flash and SRAM and lets a debugger inspect, change and
 * stop it. The constructor writes the vector table and the program, then reset() loads the stack
 * pointer and PC from that table. resume() runs a bounded slice, testing breakpoints between
 * instructions, while execute() fetches through readMemory() and tests watchpoints before each
 * data access. Both work on the same register array and memory that the debugger's calls use, so a
 * written PC or instruction takes effect at the next fetch.
 */
#include "sim_debug/tiny_cpu.h"

#include <cstring>
#include <string>

#include "debug/cortex_m4f_registers.h"

namespace fgsim {
namespace {

constexpr std::uint16_t kProgram[] = {0x2000, 0x2120, 0x0609, 0x3001, 0x6048, 0x688a, 0xe7fb};
constexpr std::uint32_t kProgramStart = 0x08;
// One past the last SRAM byte, 0x20000400, because a Cortex-M push lowers sp before it stores.
constexpr std::uint32_t kInitialSp = TinyCpu::kSramBase + TinyCpu::kSramSize;

void putWord(std::vector<std::uint8_t>& memory, std::uint32_t offset, std::uint32_t value) {
  std::memcpy(memory.data() + offset, &value, sizeof value);
}

}  // namespace

TinyCpu::TinyCpu() : flash_(kFlashSize), sram_(kSramSize) {
  putWord(flash_, 0, kInitialSp);
  putWord(flash_, 4, kProgramStart | 1);  // Thumb bit
  std::memcpy(flash_.data() + kProgramStart, kProgram, sizeof kProgram);
  // Ties the halfword table to the addresses in the header: three instructions from 0x08 put the
  // loop at 0x0E. Inserting one ahead of it breaks the build, not the tests.
  static_assert(kProgramStart + 2 * 3 == kLoop && kLoop + 2 == kStore && kStore + 2 == kLoad);
  reset();
}

// Restores registers only; SRAM, debug points and the instruction and slice counters keep their
// values.
void TinyCpu::reset() {
  registers_.fill(0);
  std::uint32_t sp = 0;
  std::uint32_t pc = 0;
  std::memcpy(&sp, flash_.data(), 4);
  std::memcpy(&pc, flash_.data() + 4, 4);
  registers_[cortex_m4f::kSp] = sp;
  registers_[cortex_m4f::kMsp] = sp;
  // The vector holds 9, with the Thumb bit set, while the PC register holds the plain address 8.
  registers_[cortex_m4f::kPc] = pc & ~1u;
  registers_[cortex_m4f::kXpsr] = 0x01000000;  // T bit
}

bool TinyCpu::readRegister(int number, std::uint64_t& value) {
  if (number < 0 || number >= cortex_m4f::kRegisterCount) return false;
  value = registers_[number];
  return true;
}

bool TinyCpu::writeRegister(int number, std::uint64_t value) {
  if (number < 0 || number >= cortex_m4f::kRegisterCount) return false;
  // Four-byte registers keep their upper half zero, which the 32-bit arithmetic in execute() also
  // maintains.
  registers_[number] = cortex_m4f::registerBytes(number) == 8 ? value : value & 0xFFFFFFFFu;
  return true;
}

std::uint8_t* TinyCpu::byteAt(std::uint32_t address) {
  if (address < kFlashSize) return &flash_[address];
  // Unsigned subtraction makes one comparison enough: an address below SRAM wraps to a huge value
  // and fails.
  if (address - kSramBase < kSramSize) return &sram_[address - kSramBase];
  return nullptr;
}

bool TinyCpu::readMemory(std::uint32_t address, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* byte = byteAt(address + static_cast<std::uint32_t>(i));
    if (!byte) return false;
    // Bytes before an unmapped one have already been copied, so `out` may be partly filled when
    // this returns false.
    out[i] = *byte;
  }
  return true;
}

bool TinyCpu::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The whole range is checked before the copy, so a refused write changes nothing: four bytes
    // at 0x200003fe fail at the third.
    if (address + i - kSramBase >= kSramSize) return false;  // only SRAM is writable
  }
  std::memcpy(&sram_[address - kSramBase], bytes.data(), bytes.size());
  return true;
}

bool TinyCpu::insertBreakpoint(std::uint32_t address) {
  // Points are kept beside memory, not patched into it, so reads show the real instructions.
  points_.insertBreakpoint(address);
  return true;
}

bool TinyCpu::removeBreakpoint(std::uint32_t address) { return points_.removeBreakpoint(address); }

bool TinyCpu::insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  return points_.insertWatchpoint(kind, address, length);
}

bool TinyCpu::removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  return points_.removeWatchpoint(kind, address, length);
}

std::optional<StopReason> TinyCpu::resume(ResumeMode mode) {
  ++slices_;
  // The exchange clears the request as it reads it, so one interrupt stops one resume, before any
  // instruction runs.
  if (interruptRequested_.exchange(false)) return StopReason{.kind = StopReason::Kind::interrupted};
  for (int i = 0; i < kSliceInstructions; ++i) {
    // A breakpoint at the PC where the resume starts lets that instruction run.
    if (i > 0 && points_.breaksAt(static_cast<std::uint32_t>(registers_[cortex_m4f::kPc])))
      return StopReason{.kind = StopReason::Kind::breakpoint};
    if (auto stop = execute()) return stop;
    // Returns ahead of the next breakpoint test, so a step that lands on a breakpoint reports
    // stepped.
    if (mode == ResumeMode::singleStep) return StopReason{.kind = StopReason::Kind::stepped};
  }
  // No stop means that the slice is used up and the target is still running.
  return std::nullopt;
}

std::optional<StopReason> TinyCpu::execute() {
  const auto pc = static_cast<std::uint32_t>(registers_[cortex_m4f::kPc]);
  std::uint16_t instruction = 0;
  if (!readMemory(pc, std::span(reinterpret_cast<std::uint8_t*>(&instruction), 2)))
    return StopReason{.kind = StopReason::Kind::fault, .description = "fetch from an unmapped address"};
  // Masking to three bits lets callers pass a shifted instruction: 0x6048 >> 3 ends in 001, so the
  // base is r1.
  auto reg = [&](unsigned n) -> std::uint64_t& { return registers_[n & 7]; };
  std::uint32_t next = pc + 2;
  const unsigned rd8 = (instruction >> 8) & 7;
  if ((instruction & 0xF800) == 0x2000) {
    reg(rd8) = instruction & 0xFF;
  } else if ((instruction & 0xF800) == 0x3000) {
    reg(rd8) = (reg(rd8) + (instruction & 0xFF)) & 0xFFFFFFFFu;
  } else if ((instruction & 0xF800) == 0x0000) {
    reg(instruction) = (reg(instruction >> 3) << ((instruction >> 6) & 31)) & 0xFFFFFFFFu;
  } else if ((instruction & 0xF000) == 0x6000) {
    const bool load = instruction & 0x0800;
    const auto address = static_cast<std::uint32_t>(reg(instruction >> 3) + ((instruction >> 6) & 31) * 4);
    std::uint32_t word = static_cast<std::uint32_t>(reg(instruction));
    auto* bytes = reinterpret_cast<std::uint8_t*>(&word);
    // Tested before memory or registers change, so after the stop the PC still points at this
    // access.
    if (auto hit = points_.watched(address, 4, !load))
      return StopReason{
          .kind = StopReason::Kind::watchpoint, .watchAddress = hit->address, .watchKind = hit->kind};
    if (load ? !readMemory(address, std::span(bytes, 4)) : !writeMemory(address, std::span(bytes, 4)))
      return StopReason{.kind = StopReason::Kind::fault,
                        .description = "bad data access at " + std::to_string(address)};
    if (load) reg(instruction) = word;
  } else if ((instruction & 0xF800) == 0xE000) {
    // Sign-extends the 11-bit field and doubles it: 0xe7fb gives -10, and from 0x14 the target is
    // 0x14 + 4 - 10 = 0x0E.
    const std::int32_t offset =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(instruction & 0x7FF) << 21) >> 20;
    next = pc + 4 + static_cast<std::uint32_t>(offset);
  } else if (instruction == 0xBF00) {
    // nop
  } else if ((instruction & 0xFF00) == 0xBE00) {
    return StopReason{.kind = StopReason::Kind::exited, .exitCode = instruction & 0xFF};
  } else {
    return StopReason{.kind = StopReason::Kind::fault, .description = "undefined instruction"};
  }
  // Reached only by completed instructions; the earlier returns leave both the PC and the count
  // unchanged.
  registers_[cortex_m4f::kPc] = next;
  ++instructions_;
  return std::nullopt;
}

MonitorAnswer TinyCpu::monitor(const std::string& command) {
  if (command == "stats") return {"instructions=" + std::to_string(instructions_) + "\n"};
  // The false marks the command as failed, while the text is still there to be shown.
  return {"unknown monitor command: " + command + "\n", false};
}

}  // namespace fgsim
