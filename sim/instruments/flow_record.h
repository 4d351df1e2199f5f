// What coverage and the cycle profile are made of: an observer of every block
// run (on the CPU or by the exact shortcuts, n turns at a time) and of handler
// entries and returns, which counts per block its turns, the taken branches
// out of it and its conditional branch's outcomes, follows calls (BL, BLX;
// a jump into another function is a tail call) and returns (to a call's
// return address) with each handler on its own call stack, and charges every
// cycle of the time base to an instruction: a block's cycles to its
// instructions, a taken branch's extra cycle to the branch, a handler's
// stacking to its entry and its unstacking to its return, sleep (WFI) to the
// instruction the CPU slept at. Totals therefore equal the time base's
// counts since the record started, with the shortcuts on or off. A debugger
// that stops the CPU inside a block (stepi, a watchpoint) takes back the
// part not run from the time base, which the record cannot: from then on its
// totals are the time base's minus that part.
//
// IT blocks: each IT instruction of the firmware's own sources is watched
// (Execution::watchCode: a code hook on those instructions alone),
// so its condition is evaluated on the CPU's flags as the IT runs. A turn the
// shortcuts make repeats one that ran before it exactly (the polling turns:
// the same registers, the same reads; the other blocks they run hold no IT),
// so a block they ran counts each IT as its last run went. Where no such run
// is known the condition is not evaluated: counted in itUnevaluated().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/execution.h"
#include "core/execution_observer.h"
#include "instruments/debug_info.h"

namespace fgsim {

// The control flow a block's last instruction (or an IT inside it) makes.
enum class BlockExit : std::uint8_t { kOther, kConditional, kCall };

// The exit an instruction of `halfwords` at `address` makes; `target` set for a conditional branch.
BlockExit exitOf(const std::uint16_t* code, std::uint32_t halfwords, std::uint32_t address,
                 std::uint32_t& target);
// An IT instruction (not the hint space's NOP, YIELD, WFI...).
constexpr bool isIt(std::uint16_t first) { return (first & 0xFF00) == 0xBF00 && (first & 0xF) != 0; }

// A conditional branch or IT instruction on a line of the firmware's own sources.
struct BranchSite {
  std::uint32_t address = 0;
  SourceLine line;
  bool it = false;
};
// Those of `f`, in address order (literal pools skipped); `code` reads a halfword of flash.
std::vector<BranchSite> ownBranchSites(const DebugInfo& debug, const Function& f,
                                       const std::function<std::uint16_t(std::uint32_t)>& code);

struct ItSite {
  std::uint32_t address = 0;
  std::uint8_t firstCondition = 0;
  std::uint64_t held = 0;
  std::uint64_t failed = 0;
  std::optional<bool> lastHeld;  // how its last run on the CPU went
};

struct BlockRecord {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t cycles = 0;
  std::uint32_t instructions = 0;
  std::uint32_t function = 0;  // FlowRecord::functions() index
  std::uint32_t last = 0;      // its last instruction's address
  BlockExit exit = BlockExit::kOther;
  std::uint32_t target = 0;  // of the conditional branch
  std::uint64_t turns = 0;
  std::uint64_t takenOut = 0;  // taken branches out of it, one cycle each
  std::uint64_t branchTaken = 0;
  std::uint64_t branchNotTaken = 0;
  std::vector<ItSite*> its;                                   // the watched IT instructions in it
  std::vector<std::pair<std::uint32_t, std::uint32_t>> code;  // (address, cycles) of each instruction
};

struct FunctionRecord {
  std::string name;
  std::uint32_t entry = 0;
  SourceLine declared;
  std::uint64_t entered = 0;  // arrivals at its entry from elsewhere (a loop back to it is no entry)
};

struct Cost {
  std::uint64_t cycles = 0;
  std::uint64_t instructions = 0;
};

struct CallArc {
  std::uint64_t count = 0;
  Cost inclusive;
};

class FlowRecord final : public ExecutionObserver {
 public:
  FlowRecord(Execution& execution, const DebugInfo& debug);

  unsigned events() const override { return kBlockRuns | kTakenBlocks | kEveryBlock | kExceptions | kSlices; }
  bool watchesBlock(std::uint64_t, const KnownBlock&) const override { return true; }
  void blockRuns(std::uint64_t address, const KnownBlock& block, std::uint64_t turns) override;
  void blockTaken(std::uint64_t address, const KnownBlock& block, std::uint64_t turns) override;
  void instruction(std::uint64_t address) override;  // an IT instruction (Execution::watchCode)
  void exceptionEntered(unsigned exception) override;
  void exceptionReturned() override;
  void sliceStarts() override;
  void sliceEnds() override;

  // Brings the record up to the time base (sleep since the last block); call before reading it.
  void settle();

  const std::unordered_map<std::uint64_t, BlockRecord>& blocks() const { return blocks_; }
  const std::vector<FunctionRecord>& functions() const { return functions_; }
  // Cycles charged beside blocks' own, by instruction address.
  struct Extra {
    std::uint32_t function = 0;
    std::uint64_t cycles = 0;
  };
  const std::map<std::uint32_t, Extra>& extraCycles() const { return extra_; }
  // (caller, call site's address, callee) -> calls and their inclusive cost; calls
  // not returned yet count up to now.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, CallArc> calls() const;
  Cost total() const { return total_; }
  // The IT instructions of the firmware's own sources, by address: the record watches them.
  const std::map<std::uint32_t, ItSite>& its() const { return its_; }
  std::uint64_t itUnevaluated() const { return itUnevaluated_; }
  const DebugInfo& debug() const { return debug_; }

 private:
  struct Frame {
    std::uint32_t function;
    std::uint32_t callSite;
    std::uint32_t caller;
    std::uint64_t returnAddress;
    Cost atEntry;  // the context's own cost when it was called
  };
  // The thread or one handler: its calls and the cost charged while it ran.
  struct Context {
    Context(unsigned e, std::uint32_t r) : exception(e), root(r) {}
    unsigned exception = 0;
    std::uint32_t root = 0;
    std::vector<Frame> frames;
    BlockRecord* last = nullptr;
    Cost own;
  };

  BlockRecord& account(std::uint32_t address, const KnownBlock& block, std::uint64_t turns);
  BlockRecord& record(std::uint32_t address, const KnownBlock& block);
  std::uint32_t functionOf(std::uint32_t address);
  void charge(std::uint32_t address, std::uint64_t cycles);
  // The time base's cycles not charged yet, less `reserved` (a handler's entry).
  std::uint64_t uncharged(std::uint64_t reserved);
  void enterHandler(std::uint32_t handler, unsigned exception);
  void popFrame(Context& context);
  // The IT the CPU was about to run when its hook came ran, unless the CPU
  // stopped before it (`stopped`: the CPU stands still, its PC there).
  void resolveIt(bool stopped);

  Execution& execution_;
  const DebugInfo& debug_;
  std::unordered_map<std::uint64_t, BlockRecord> blocks_;  // by address << 16 | size
  std::vector<FunctionRecord> functions_;
  std::unordered_map<std::uint32_t, std::uint32_t> functionByEntry_;
  std::map<std::uint32_t, Extra> extra_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, CallArc> arcs_;
  std::vector<Context> contexts_;
  std::uint64_t expected_ = 0;  // where the CPU goes on without a taken branch
  Cost total_;
  Cost timeAtStart_;
  std::map<std::uint32_t, ItSite> its_;
  std::uint64_t itUnevaluated_ = 0;
  // The IT whose hook came last, and whether its condition held, until it is known to have run.
  ItSite* itAtCpu_ = nullptr;
  bool itHolds_ = false;
  std::uint64_t
      rewindsAtStart_;  // the time base's: a debugger that stops inside a counted block takes counts back
};

}  // namespace fgsim
