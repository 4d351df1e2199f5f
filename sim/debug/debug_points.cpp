/*
 * Keeps breakpoints as a count per address and watchpoints as a list of ranges, and tests memory
 * accesses against that list. Duplicates are kept, so each insertion needs its own removal.
 */
#include "debug/debug_points.h"

#include <algorithm>

namespace fgsim {

void DebugPoints::insertBreakpoint(std::uint32_t address) { ++breakpoints_[address]; }

std::vector<std::uint32_t> DebugPoints::breakpointAddresses() const {
  std::vector<std::uint32_t> addresses;
  for (const auto& [address, times] : breakpoints_) addresses.push_back(address);
  return addresses;
}

// After two insertions at one address the first removal leaves a count of 1 and the second erases
// the entry, so no key stays with a count of zero.
bool DebugPoints::removeBreakpoint(std::uint32_t address) {
  auto it = breakpoints_.find(address);
  if (it == breakpoints_.end()) return false;
  if (--it->second == 0) breakpoints_.erase(it);
  return true;
}

bool DebugPoints::insertWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  // Subtracting on both sides avoids 32-bit overflow: at 0xFFFFFFFC a length of 4 passes (3 > 3 is
  // false) and 5 is refused.
  if (length == 0 || length - 1 > 0xFFFFFFFFu - address) return false;
  watchpoints_.push_back({kind, address, length});
  return true;
}

bool DebugPoints::removeWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
  auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
    return w.kind == kind && w.address == address && w.length == length;
  });
  if (it == watchpoints_.end()) return false;
  watchpoints_.erase(it);
  return true;
}

std::optional<DebugPoints::Hit> DebugPoints::watched(std::uint32_t address, std::uint32_t size,
                                                     bool write) const {
  // 64-bit ends: a range may end at the top of the address space.
  const std::uint64_t accessEnd = std::uint64_t{address} + size;
  for (const Watchpoint& w : watchpoints_) {
    const bool kindMatches = w.kind == WatchKind::access || (w.kind == WatchKind::write) == write;
    const std::uint64_t watchEnd = std::uint64_t{w.address} + w.length;
    // A 4-byte access at 0x1000 overlaps a 4-byte watch at 0x1002 and reports 0x1002.
    if (kindMatches && address < watchEnd && w.address < accessEnd)
      return Hit{std::max(address, w.address), w.kind};
  }
  return std::nullopt;
}

}  // namespace fgsim
