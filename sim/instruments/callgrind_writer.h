// A cycle profile in callgrind's format (valgrind's callgrind_annotate and
// KCachegrind read it): events Cycles and Instructions, self costs per
// function and source line, and calls (BL, BLX, tail calls) with their counts
// and inclusive costs at the line of the call. Each handler is a function of
// its own that nothing calls: its cycles are not the interrupted code's.
#pragma once

#include <ostream>
#include <string>

#include "instruments/flow_record.h"

namespace fgsim {

void writeCallgrind(std::ostream& out, const FlowRecord& run, const std::string& command);

}  // namespace fgsim
