// The breakpoints and watchpoints a debug target has been asked for, and the
// matching its execution loop needs: for a DebugTarget implementation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "debug/debug_target.h"

namespace fgsim {

class DebugPoints {
 public:
  void insertBreakpoint(std::uint32_t address);
  // False when no breakpoint is inserted at `address`.
  bool removeBreakpoint(std::uint32_t address);
  bool anyBreakpoint() const { return !breakpoints_.empty(); }
  std::vector<std::uint32_t> breakpointAddresses() const;
  bool breaksAt(std::uint32_t address) const {
    return !breakpoints_.empty() && breakpoints_.contains(address);
  }

  // False for a zero length or a range past the end of the address space.
  bool insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
  bool removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length);
  bool anyWatchpoint() const { return !watchpoints_.empty(); }

  struct Hit {
    std::uint32_t address;  // the first watched byte the access touched
    WatchKind kind;         // the kind of the watchpoint hit, as gdb inserted it
  };
  // The first watchpoint (in insertion order) that an access of `size` bytes at `address` hits.
  std::optional<Hit> watched(std::uint32_t address, std::uint32_t size, bool write) const;

 private:
  struct Watchpoint {
    WatchKind kind;
    std::uint32_t address;
    std::uint32_t length;
  };
  std::map<std::uint32_t, int> breakpoints_;  // address -> times inserted
  std::vector<Watchpoint> watchpoints_;
};

}  // namespace fgsim
