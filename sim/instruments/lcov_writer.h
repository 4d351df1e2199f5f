// Coverage of the firmware's own sources in LCOV's tracefile form (geninfo(1)):
// per source file its functions (FN, FNDA: times its entry was reached from
// elsewhere), its conditional branches and IT conditions (BRDA: per
// instruction, branch 0 taken / condition held, 1 not taken / failed; "-"
// where the instruction never ran or its condition could not be evaluated)
// and its lines (DA: for every line with code in the line table, the turns of
// the blocks that hold an instruction of it, once per block turn). Functions
// go by their ELF symbols, mangled for C++ as gcov's files have them (lcov
// splits names at commas; genhtml --demangle-cpp shows them demangled).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "instruments/flow_record.h"

namespace fgsim {

// `runs`: records of one image (one per reset); `code` reads a halfword of its flash.
void writeLcov(std::ostream& out, const DebugInfo& debug, const std::vector<const FlowRecord*>& runs,
               const std::function<std::uint16_t(std::uint32_t)>& code);

}  // namespace fgsim
