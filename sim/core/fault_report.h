// What the firmware did to the peripherals (the last few accesses always, all
// of them while recording) and, when it faults, the report that says where.
#pragma once

#include <array>
#include <cstdint>
#include <map>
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

  // A CPU access reached a register that no model implements.
  void noteUnmodelled(std::uint32_t address) { ++unmodelled_[address]; }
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
  static constexpr std::size_t kRecentAccesses = 8;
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
};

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
