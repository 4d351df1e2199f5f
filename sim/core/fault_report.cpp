/*
 * Formats the ring of recent peripheral accesses as text and builds the report of the first fault
 * around it. The report is a snapshot: raise() copies the accesses into its text once, so accesses
 * noted later don't alter it.
 */
#include "core/fault_report.h"

#include <algorithm>
#include <cstdio>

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

bool FaultReport::raise(const std::string& what, const FaultPlace& place, const AccessLog& log) {
  if (faulted_) return false;
  faulted_ = true;
  ++faults_;
  std::string text = "fgsim: firmware fault: " + what + "\n";
  text += "  pc      " + place.pc + " (start of the block running)\n";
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
