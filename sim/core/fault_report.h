// What the firmware did to the peripherals (the last few accesses always, all
// of them while recording) and, when it faults, the report that says where.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/time.h"

namespace fgsim {

struct MmioAccess {
  Picos time;
  std::uint32_t address;
  std::uint32_t value;
  std::uint8_t size;
  bool write;
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(time, address, value, size, write);
  }
};

class AccessLog {
 public:
  void note(const MmioAccess& access) {
    if (recording_) record_.push_back(access);
    recent_[recentCount_++ % recent_.size()] = access;
  }
  // Of `turns` repeated turns of `ops` accesses each, the first that must be
  // noted one by one; the ones before it are only counted (they would leave
  // the ring anyway) unless the record is on.
  std::uint64_t firstTurnToNote(std::uint64_t turns, std::size_t ops) {
    if (recording_ || turns * ops <= recent_.size()) return 0;
    const std::uint64_t first = turns - (recent_.size() + ops - 1) / ops;
    recentCount_ += first * ops;
    return first;
  }

  // `turns` repeated turns of the `ops` accesses at `first` (the first
  // turn's), each turn `turnPicos` after the one before. Unless the record is
  // on, the ring's share of them is written only when something reads the
  // ring (a repeated wait is skipped many times for every fault report).
  void noteTurns(const MmioAccess* first, std::size_t ops, Picos turnPicos, std::uint64_t turns) {
    if (recording_ || ops > recent_.size()) {
      for (std::uint64_t turn = firstTurnToNote(turns, ops); turn < turns; ++turn) {
        for (const MmioAccess* a = first; a != first + ops; ++a) {
          MmioAccess shifted = *a;
          shifted.time += turn * turnPicos;
          note(shifted);
        }
      }
      return;
    }
    // A run that fills the ring replaces all of an earlier one's entries.
    if (turns * ops < recent_.size()) settle();
    std::copy(first, first + ops, pending_.turn.begin());
    pending_.ops = ops;
    pending_.turnPicos = turnPicos;
    pending_.start = recentCount_;
    recentCount_ += turns * ops;
    pending_.end = recentCount_;
  }
  // Entry `i` of the ring (counted from the first access ever noted), one of the last kRecentAccesses.
  MmioAccess recent(std::uint64_t i) const {
    if (i < pending_.start || i >= pending_.end) return recent_[i % recent_.size()];
    const std::uint64_t k = i - pending_.start;
    MmioAccess a = pending_.turn[k % pending_.ops];
    a.time += (k / pending_.ops) * pending_.turnPicos;
    return a;
  }

  // A CPU access reached a register that no model implements; true the first time at `address`.
  bool noteUnmodelled(std::uint32_t address) { return ++unmodelled_[address] == 1; }
  // Such accesses so far, by address.
  const std::map<std::uint32_t, std::uint64_t>& unmodelled() const { return unmodelled_; }

  void record(bool on) { recording_ = on; }
  const std::vector<MmioAccess>& recorded() const { return record_; }
  void clearRecord() { record_.clear(); }
  // The last accesses, oldest first, in the report's lines.
  std::string recentText() const;
  template <typename Archive>
  void visitState(Archive& archive) {
    settle();
    archive(recording_, record_, recent_, recentCount_, unmodelled_);
  }

 private:
  static constexpr std::size_t kRecentAccesses = 8;
  bool recording_ = false;
  std::vector<MmioAccess> record_;
  std::array<MmioAccess, kRecentAccesses> recent_{};  // ring, the oldest at recentCount_ % size once full
  std::uint64_t recentCount_ = 0;
  // Ring entries [start, end) not written yet: repeated turns of `ops`
  // accesses, entry start + k the k % ops-th of `turn`, k / ops turns on.
  // Entries that later notes overwrote are before recentCount_ - kRecentAccesses.
  struct PendingTurns {
    std::array<MmioAccess, kRecentAccesses> turn{};
    std::size_t ops = 1;
    Picos turnPicos = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  PendingTurns pending_;
  // Writes the pending entries still in the ring.
  void settle() {
    const std::uint64_t oldest = recentCount_ - std::min<std::uint64_t>(recentCount_, recent_.size());
    for (std::uint64_t i = std::max(oldest, pending_.start); i < pending_.end; ++i)
      recent_[i % recent_.size()] = recent(i);
    pending_.start = pending_.end = 0;
  }
  std::map<std::uint32_t, std::uint64_t> unmodelled_;
};

// Where the firmware was when it faulted.
struct FaultPlace {
  std::string pc;       // described: symbol and offset
  std::string handler;  // empty in thread mode, else "exception N (handler)"
  Picos time;
  std::uint64_t cycles;
  std::string status = {};  // the chip's fault and its status registers, when it is a CPU fault
};

// Which instruction of the code at `blockStart` (`code`, the block's
// halfwords) made a data access to `address` that the bus refused. The engine
// refuses it before that instruction writes anything, so `reg(n)` (r0-r12, SP
// as 13) are the registers before it: an access whose address the decoder
// computes from them must touch `address`. Of those, the last that could be
// reached (an earlier one ran first only if its address registers were
// written after it); else the first of that direction whose bytes are not
// computed (LDM/STM.W, LDRD, a VFP transfer); else blockStart.
std::uint32_t faultingInstruction(std::span<const std::uint16_t> code, std::uint32_t blockStart, bool write,
                                  std::uint32_t address, const std::function<std::uint32_t(unsigned)>& reg);

// The fault the chip takes, as ARMv7-M's fault status registers give it.
enum class CpuFault {
  dataRead,     // a load from memory that is not there: BusFault, precise, BFAR the address
  dataWrite,    // a store the bus refuses (also to flash): BusFault, imprecise (the write buffer)
  fetch,        // an instruction fetch from memory that is not there: BusFault IBUSERR
  undefined,    // UsageFault UNDEFINSTR
  vectorFetch,  // a vector read during exception entry: HardFault VECTTBL
};
// "BusFault escalated to HardFault (BUSFAULTENA clear): CFSR 0x00008200
// (PRECISERR BFARVALID), HFSR 0x40000000 (FORCED), BFAR 0x60000000". `shcsr`:
// the SHCSR the firmware set (which configurable faults are enabled).
std::string cpuFaultStatus(CpuFault fault, std::uint32_t address, std::uint32_t shcsr);

class FaultReport {
 public:
  // The first fault only: time stops there. True when this one was the first.
  bool raise(const std::string& what, const FaultPlace& place, const AccessLog& log);
  bool faulted() const { return faulted_; }
  std::uint64_t faults() const { return faults_; }
  const std::string& text() const { return text_; }
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(faulted_, faults_, text_);
  }

 private:
  bool faulted_ = false;
  std::uint64_t faults_ = 0;
  std::string text_;
};

}  // namespace fgsim
