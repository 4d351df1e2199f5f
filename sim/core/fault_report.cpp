#include "core/fault_report.h"

#include <algorithm>
#include <cstdio>

#include "core/thumb_decoder.h"

namespace fgsim {

std::string AccessLog::recentText() const {
  if (recentCount_ == 0) return "    none\n";
  std::string text;
  char line[160];
  // Starts at the oldest access still held. With 11 noted and 8 slots, i runs from 3 to 10 and
  // visits slots 3 to 7, then 0 to 2.
  for (std::uint64_t i = recentCount_ - std::min<std::uint64_t>(recentCount_, recent_.size());
       i < recentCount_; ++i) {
    const MmioAccess& a = recent_[i % recent_.size()];
    std::snprintf(line, sizeof line, "    %12.3f us  %s 0x%08x 0x%08x (%u bytes)\n",
                  static_cast<double>(a.time) / 1e6, a.write ? "write" : "read ", a.address, a.value, a.size);
    text += line;
  }
  return text;
}

namespace {

enum class Direction { none, read, write };
constexpr std::uint16_t kSp = 1u << 13;

// What a Thumb instruction (`hw1`, then `hw2`) does to data memory: its
// direction and, where it follows from the registers before it, the bytes it
// touches (size 0: not computed). Loads relative to the PC read flash and are none.
struct DataAccess {
  Direction direction = Direction::none;
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
  std::uint16_t uses = 0;  // the registers the address is made of, bit n for Rn
};

DataAccess dataAccess(std::uint16_t hw1, std::uint16_t hw2, const DecodedInstruction& d,
                      const std::function<std::uint32_t(unsigned)>& reg) {
  const auto of = [](bool load) { return load ? Direction::read : Direction::write; };
  if (d.interpreted && (d.interpreted->op == ThumbOp::kLoad || d.interpreted->op == ThumbOp::kStore)) {
    const ThumbInstruction& in = *d.interpreted;
    return {of(in.op == ThumbOp::kLoad), reg(in.rn) + in.imm, in.size,
            static_cast<std::uint16_t>(1u << in.rn)};
  }
  if (!isWide(hw1)) {
    const unsigned top4 = hw1 >> 12;
    const std::uint32_t listed = 4u * static_cast<std::uint32_t>(__builtin_popcount(hw1 & 0x1FF));
    if (top4 == 0x5) {  // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
      static constexpr std::uint8_t kSizes[] = {4, 2, 1, 1, 4, 2, 1, 2};
      const unsigned op = (hw1 >> 9) & 7;
      const unsigned rn = (hw1 >> 3) & 7, rm = (hw1 >> 6) & 7;
      return {of(op >= 3), reg(rn) + reg(rm), kSizes[op],
              static_cast<std::uint16_t>((1u << rn) | (1u << rm))};
    }
    if (top4 == 0x9) return {of(hw1 & 0x0800), reg(13) + (hw1 & 0xFFu) * 4, 4, kSp};  // SP-relative
    if (top4 == 0xC) {                                                                // LDM/STM
      const unsigned rn = (hw1 >> 8) & 7;
      return {of(hw1 & 0x0800), reg(rn), 4u * static_cast<std::uint32_t>(__builtin_popcount(hw1 & 0xFF)),
              static_cast<std::uint16_t>(1u << rn)};
    }
    if ((hw1 & 0xFE00) == 0xB400) return {Direction::write, reg(13) - listed, listed, kSp};  // PUSH
    if ((hw1 & 0xFE00) == 0xBC00) return {Direction::read, reg(13), listed, kSp};            // POP
    return {};
  }
  const bool load = hw1 & 0x0010;
  const bool pcRelative = (hw1 & 0xF) == 15;
  // LDM/STM, LDRD/STRD, LDREX/STREX, TBB/TBH; single loads and stores; VLDR/VSTR/VLDM/VSTM
  if (((hw1 & 0xFE00) == 0xE800 || (hw1 & 0xFE00) == 0xF800) && !(load && pcRelative)) return {of(load)};
  if ((hw1 & 0xEE00) == 0xEC00 && (hw2 & 0x0E00) == 0x0A00 && (hw1 & 0x01E0) != 0x0040 && !pcRelative)
    return {of(load)};
  return {};
}

}  // namespace

std::uint32_t faultingInstruction(std::span<const std::uint16_t> code, std::uint32_t blockStart, bool write,
                                  std::uint32_t address, const std::function<std::uint32_t(unsigned)>& reg) {
  const Direction wanted = write ? Direction::write : Direction::read;
  std::optional<std::uint32_t> uncomputed;  // the first of that direction whose bytes are not known
  std::optional<std::uint32_t> found;
  // An earlier access that gives `address` from the registers as they are
  // now ran before the refused one only if one of its address registers was
  // written since: otherwise it would have been refused itself.
  std::uint16_t earlierUses = 0;
  for (std::size_t at = 0; at < code.size();) {
    const auto left = static_cast<std::uint32_t>(code.size() - at);
    const std::uint32_t pc = blockStart + static_cast<std::uint32_t>(2 * at);
    const DecodedInstruction d = decodeInstruction(&code[at], left, pc);
    const DataAccess access = dataAccess(code[at], left > 1 ? code[at + 1] : 0, d, reg);
    if (access.direction == wanted) {
      if (access.size == 0 && !uncomputed) uncomputed = pc;
      if (access.size != 0 && address - access.begin < access.size) {
        if (earlierUses != 0) break;  // this one cannot have been reached
        found = pc;
        earlierUses = access.uses;
      }
    }
    earlierUses &= static_cast<std::uint16_t>(~(d.written | (d.spChange != 0 ? kSp : 0)));
    at += d.halfwords;
  }
  return found ? *found : uncomputed.value_or(blockStart);
}

std::string cpuFaultStatus(CpuFault fault, std::uint32_t address, std::uint32_t shcsr) {
  constexpr std::uint32_t kBusFaultEna = 1u << 17, kUsgFaultEna = 1u << 18;  // SHCSR
  std::uint32_t cfsr = 0;
  std::string bits;
  std::uint32_t enable = kBusFaultEna;
  const char* name = "BusFault";
  switch (fault) {
    case CpuFault::dataRead:
      cfsr = 0x8200;
      bits = "PRECISERR BFARVALID";
      break;
    case CpuFault::dataWrite:
      cfsr = 0x0400;
      bits = "IMPRECISERR";
      break;
    case CpuFault::fetch:
      cfsr = 0x0100;
      bits = "IBUSERR";
      break;
    case CpuFault::undefined:
      cfsr = 0x10000;
      bits = "UNDEFINSTR";
      enable = kUsgFaultEna;
      name = "UsageFault";
      break;
    case CpuFault::vectorFetch:
      return "HardFault: HFSR 0x00000002 (VECTTBL)";
  }
  char line[200];
  const bool escalated = (shcsr & enable) == 0;
  std::snprintf(
      line, sizeof line, "%s%s%s%s: CFSR 0x%08x (%s)%s", name, escalated ? " escalated to HardFault (" : "",
      escalated ? (enable == kBusFaultEna ? "BUSFAULTENA" : "USGFAULTENA") : "", escalated ? " clear)" : "",
      cfsr, bits.c_str(), escalated ? ", HFSR 0x40000000 (FORCED)" : "");
  std::string text = line;
  if (cfsr & 0x8000) {
    std::snprintf(line, sizeof line, ", BFAR 0x%08x", address);
    text += line;
  }
  return text;
}

bool FaultReport::raise(const std::string& what, const FaultPlace& place, const AccessLog& log) {
  if (faulted_) return false;
  faulted_ = true;
  ++faults_;
  std::string text = "fgsim: firmware fault: " + what + "\n";
  text += "  pc      " + place.pc + "\n";
  if (!place.status.empty()) text += "  fault   " + place.status + "\n";
  text +=
      "  mode    " + (place.handler.empty() ? std::string("thread") : "handler of " + place.handler) + "\n";
  char line[160];
  std::snprintf(line, sizeof line, "  time    %.3f us, cycle %llu\n", static_cast<double>(place.time) / 1e6,
                static_cast<unsigned long long>(place.cycles));
  text += line;
  text += "  last peripheral accesses (oldest first):\n";
  text += log.recentText();
  text_ = text;
  return true;
}

}  // namespace fgsim
