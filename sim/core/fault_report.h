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

  // Accesses noted out of order while the record is off: `count` of them
  // reserved now (the ring moves on as if they were noted; returns the first's
  // number), each placed later with its number, unless newer ones have pushed
  // it out of the ring by then.
  std::uint64_t reserve(std::uint64_t count) {
    const std::uint64_t first = recentCount_;
    recentCount_ += count;
    return first;
  }
  void place(std::uint64_t n, const MmioAccess& access) {
    if (recentCount_ - n <= recent_.size()) recent_[n % recent_.size()] = access;
  }
  bool recording() const { return recording_; }
  // The number of the oldest access the ring holds.
  std::uint64_t oldestInRing() const {
    return recentCount_ - std::min<std::uint64_t>(recentCount_, kRecentAccesses);
  }
  static constexpr std::size_t kRecentAccesses = 8;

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
    archive(recording_, record_, recent_, recentCount_, unmodelled_);
  }

 private:
  bool recording_ = false;
  std::vector<MmioAccess> record_;
  std::array<MmioAccess, kRecentAccesses> recent_{};  // ring, the oldest at recentCount_ % size once full
  std::uint64_t recentCount_ = 0;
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
