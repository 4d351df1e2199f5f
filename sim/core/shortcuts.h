// The exact shortcuts: work the CPU would do that the core does faster, with
// every peripheral access at the same cycle with the same value, and the same
// cycle and instruction counts (tests/image/board/shortcuts_test.cpp holds them to
// that against Unicorn alone). Three of them:
//   - SysCtlDelay's busy loop fast-forwarded to the next event;
//   - polling turns: a reads-only block that branches to itself and starts two
//     turns in a row with the same core registers (no exception between) turns
//     the same way again as long as its peripheral reads return what they
//     returned in the last turn. Such turns are made here instead of on the
//     CPU: each read at the time the CPU would make it, with its side effects,
//     turn by turn until the next event is due (the CPU stops as it would at
//     that turn's start) or a read returns something new: that turn then runs
//     on the CPU, which receives the reads already made, in order;
//   - loops of interpreted blocks: when the CPU branches back from an
//     interpreted block to an earlier one, it stops before that block and the
//     core runs the loop's blocks itself (thumb_interpreter.h), with the block
//     hook's checks at each block's start and each access at the cycle the CPU
//     would make it, until the next event is due or the code reaches a block
//     it does not interpret (or one whose accesses do not all reach
//     peripherals). The CPU resumes there. A polling block run again with the
//     registers of its last turn, or met with registers that the turn it would
//     make on its loads' present values leaves as they are (back to itself),
//     skips the turns that repeat that turn exactly (see
//     MmioDevice::steadyUntil), their reads noted at their times;
//   - whole turns of a loop of interpreted blocks (the LCD's word loop): a
//     turn from the loop's start back to it that leaves every register as it
//     found it but one count, which only a SUBS of a constant reads, is
//     recorded block by block; the turns after it are made from that record
//     without the interpreter, each access at the cycle the CPU would make it
//     (each load checked against the device's present value first, each
//     skipped polling stretch against its steady time) until the count's
//     flags would differ, the next event is due or a check fails: the
//     interpreter goes on from that block;
//   - repeated passes of main's loop: a pass from the loop's head back to it
//     that made no register-block access, took no exception and ran with no
//     resume of the CPU (Execution::resumes: the CPU may stop for events,
//     which change neither, but not for WFI, a requested stop or code run
//     here) is a function of the registers and SRAM it started with. When
//     the next pass starts with the same ones, or with a few of them moved
//     by one step that the pass run here (core/pass_proof.h) shows to be
//     counts, every whole pass that ends by the next event and goes as that
//     one is skipped: their cycles and instructions counted, the counts
//     moved on, nothing else changed. A pass so proven is made again from
//     any arrival with its registers and the SRAM words it reads (after an
//     interrupt's handler), until the CPU resumes. Off while an observer
//     watches every block, SRAM accesses or the blocks taken.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/block_cache.h"
#include "core/elf_image.h"
#include "core/execution.h"
#include "core/execution_observer.h"
#include "core/pass_proof.h"

namespace fgsim {

// An observer (core/execution_observer.h) of block starts, blocks it may
// take, register-block reads (replayed for a turn it made, logged for the
// next) and slice ends (the loops it interprets). Paused while instructions
// are watched; afterwards it starts afresh. Code that holds a debugger's
// point (Execution::pointIn) it neither skips nor runs off the CPU; main's
// repeated passes need no such check: a pass that reaches a point stops there
// on the CPU, and a stop makes the next pass no quiet one.
class Shortcuts final : public ExecutionObserver {
 public:
  Shortcuts(Execution& execution, const ElfImage& elf);

  unsigned events() const override { return kTakeBlocks | kAccesses | kSlices; }
  // Whether takeBlock may take the block or need it noted: a polling block
  // that may follow itself, SysCtlDelay, and the start of a loop of
  // interpreted blocks (learnt from the blocks that branch back to it, which
  // makes that start ask again). The block hook's common path
  // (TimeBase::runPlainBlock) runs the others, which takeBlock then accounts
  // for from the time base.
  bool watchesBlock(std::uint64_t address, const KnownBlock& known) const override;
  // The block at `address` is about to be accounted (the reads of the one
  // before are over). True when the shortcuts took it (the CPU stops).
  bool takeBlock(std::uint64_t address, const KnownBlock& known) override;

  // True (with `value`) for a read made already for the running turn.
  bool beforeRead(const Execution::Region& region, std::uint32_t offset, unsigned size,
                  std::uint32_t& value) override {
    ++passes_.accesses;
    if (poll_.replayed >= poll_.replay.size()) return false;
    const PollRead& made = poll_.replay[poll_.replayed++];
    if (made.region != &region || made.offset != offset || made.size != size)
      execution_.internalError("polling turn replayed out of order at " + hex(region.base + offset));
    execution_.time().skipAccess();
    value = made.value;
    return true;
  }
  bool beforeWrite(const Execution::Region&, std::uint32_t, unsigned) override {
    ++passes_.accesses;
    return false;
  }
  // A read made on the CPU.
  void afterRead(const Execution::Region& region, std::uint32_t offset, unsigned size,
                 std::uint32_t value) override {
    if (poll_.logging) poll_.reads.push_back(PollRead{&region, offset, size, value});
  }

  // The CPU stopped before a loop of interpreted blocks: it runs here.
  bool runsOwnCode() override {
    if (interpretFrom_ == kNoBlock) return false;
    interpret();
    return true;
  }
  void instructionsWatched(bool on) override;

  // Snapshots (base/state_archive.h): what the shortcuts learnt of the run.
  template <typename Archive>
  void visitState(Archive& archive);

 private:
  static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};
  // What a reads-only block can change: the core registers and the flags.
  static constexpr std::array<Reg, 16> kCoreRegisters = {
      Reg::r0, Reg::r1, Reg::r2,  Reg::r3,  Reg::r4,  Reg::r5, Reg::r6, Reg::r7,
      Reg::r8, Reg::r9, Reg::r10, Reg::r11, Reg::r12, Reg::sp, Reg::lr, Reg::xpsr};

  struct PollRead {
    const Execution::Region* region;
    std::uint32_t offset;
    unsigned size;
    std::uint32_t value;
  };
  struct PollLoop {
    std::uint64_t address = kNoBlock;  // the block watched
    std::uint64_t exceptions = 0;
    std::uint16_t written = 0;                                     // the registers compared
    std::array<std::uint32_t, kCoreRegisters.size()> registers{};  // at the start of the last turn
    std::vector<PollRead> reads;                                   // of the last turn
    bool logging = false;                                          // the running block is that turn
    std::vector<PollRead> replay;                                  // reads made for the running turn
    std::size_t replayed = 0;
  };
  struct Peripherals;
  static constexpr std::size_t kMaxBlockOps = 8;  // memory ops of a block the core interprets
  // One step of a recorded turn of an interpreted loop: its block run once,
  // or `skipped` repeated turns of a polling block (skipRepeatedTurns).
  struct TurnStep {
    std::uint32_t pc;
    const KnownBlock* block;
    std::uint64_t skipped;  // 0: the block ran
    CoreRegisters regs;     // at the step's start
    std::array<const Execution::Region*, kMaxBlockOps> regions;
    std::array<std::uint32_t, kMaxBlockOps> offsets;
    std::array<std::uint32_t, kMaxBlockOps> values;  // loaded (checked again) or stored
  };
  // The longest turn recorded, in steps.
  static constexpr std::size_t kMaxTurnSteps = 32;
  // main's loop: the registers a pass may depend on (the PC aside: the head's).
  static constexpr std::size_t kPassRegisters = kCoreRegisters.size() + 7 + 16;
  // The most counted passes skipped at one arrival (each is checked against the pass's conditions).
  static constexpr std::uint64_t kMaxCountedPasses = 1u << 20;
  struct Passes {
    std::uint32_t head = 0;      // the block a pass starts at (0: no loop found)
    std::uint64_t accesses = 0;  // register-block accesses the CPU made
    // What the last arrival at the head saw: the CPU's resumes, the
    // exceptions taken and the accesses then (a pass between two arrivals
    // with the same ones was quiet).
    bool arrived = false;
    std::array<std::uint64_t, 3> seen{};
    // The state a quiet pass started with, once one was; then the cycle and
    // instruction counts there.
    bool snapshot = false;
    std::array<std::uint64_t, kPassRegisters> registers{};
    std::vector<std::uint8_t> sram;
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
    // After a pass that did not repeat, the quiet arrivals let go by before
    // the next snapshot (doubling up to a limit): the compare costs more than a pass.
    unsigned backoff = 0;
    unsigned wait = 0;
    // The pass from the snapshot's state, once it repeated (with `proof`
    // when it did but for counts), its cycles and instructions: an arrival
    // in that state (the counts some passes on) makes it again, whatever
    // came between (an interrupt's handler), while the CPU has not resumed
    // since. Not kept in a snapshot of the board.
    bool known = false;
    std::uint64_t knownResumes = 0;
    std::uint64_t passCycles = 0;
    std::uint64_t passInstructions = 0;
    std::optional<PassProof> proof;
    PassCounts counts;
    std::uint64_t skippedAt = ~std::uint64_t{0};  // the cycle passes were last skipped to (kept)
  };

  void interpret();
  // At the head of main's loop: true when passes were skipped up to the stop (the CPU stops).
  bool skipRepeatedPasses();
  // Of skipRepeatedPasses: what this arrival differs in from the snapshot,
  // when that can be counts (core/pass_proof.h); the pass since then proven
  // with them (checked against this arrival); which pass after the known
  // one this arrival's state starts (0: the known one's own state); the
  // passes from there skipped to the stop, as far as they go alike.
  bool countsSinceSnapshot(const std::array<std::uint64_t, kPassRegisters>& registers,
                           PassCounts& counts) const;
  std::optional<PassProof> proveCountedPass(const std::array<std::uint64_t, kPassRegisters>& registers,
                                            const PassCounts& counts);
  std::optional<std::uint64_t> knownPassIndex(
      const std::array<std::uint64_t, kPassRegisters>& registers) const;
  bool skipKnownPasses(std::uint64_t index);
  void readPassState(std::array<std::uint64_t, kPassRegisters>& registers);
  void fastForwardDelay(std::uint64_t address, const KnownBlock& known);
  bool pollTurn(std::uint64_t address, const KnownBlock& known);
  bool repeatsAsPeeked(const InterpretedBlock& code, std::uint32_t pc, const CoreRegisters& regs,
                       Peripherals& peripherals);
  std::uint64_t skipRepeatedTurns(std::uint32_t pc, const KnownBlock& block, const CoreRegisters& regs,
                                  const Peripherals& peripherals);
  // Of skipRepeatedTurns: the turns from now that repeat (0: none) and the
  // memory ops' offsets into their blocks; then those turns taken.
  std::uint64_t repeatingTurns(const KnownBlock& block, const CoreRegisters& regs,
                               const Peripherals& peripherals,
                               std::array<std::uint32_t, kMaxBlockOps>& offsets);
  // The reads of a polling stretch of a recorded turn, whose notes in the
  // ring of recent accesses wait (AccessLog::reserve) until the next stretch
  // or the end of the turns taken: most are pushed out before anyone looks.
  struct DeferredReads {
    const TurnStep* step = nullptr;
    std::uint64_t cycles = 0;  // the stretch's start
    std::uint64_t first = 0;   // its first read's number in the ring
  };
  // `deferred`: the reads' notes are reserved there instead (not while the record is on).
  void takeRepeatedTurns(std::uint32_t pc, const KnownBlock& block, const Peripherals& peripherals,
                         const std::array<std::uint32_t, kMaxBlockOps>& offsets, std::uint64_t turns,
                         DeferredReads* deferred = nullptr);
  void placeDeferredReads(DeferredReads& deferred);
  // At the loop's start, `regs` as the CPU arrives, the turn in turn_ just
  // made: its repetitions taken from the record. Returns the steps taken (0:
  // none; `regs` and `pc` are then those of the step the interpreter goes on
  // with).
  std::uint64_t replayTurns(std::uint32_t& pc, CoreRegisters& regs, Peripherals& peripherals);

  Execution& execution_;
  TimeBase& time_;
  UnicornCpu& cpu_;
  std::uint32_t delayLoop_ = 0;  // SysCtlDelay's address when its loop is the known one
  bool paused_ = false;          // instructions are watched: nothing is taken
  PollLoop poll_;
  Passes passes_;
  std::uint64_t lastBlock_ = kNoBlock;            // the block accounted last
  bool lastInterpreted_ = false;                  // that block is one the core interprets
  std::uint64_t seenStart_ = TimeBase::kNoBlock;  // its start cycle (TimeBase::blockStartCycles)
  std::uint64_t interpretFrom_ = kNoBlock;        // the loop the CPU stopped for
  std::vector<TurnStep> turn_;  // the last turn of the interpreted loop, while it is recorded
  // Flash as the counted passes' proofs read it, copied at the first (a
  // reprogrammed flash comes with a new board and new shortcuts).
  std::vector<std::uint8_t> flash_;
  // A bit per flash halfword: an interpreted block met so far branches back there.
  mutable std::vector<bool> loopStarts_;
  // A bit per flash halfword, once asked: the block there goes on only to
  // code the interpreter does not run, so a loop from there runs on the CPU
  // (stopping it for the one block costs more than the block). From the code alone.
  bool leavesAtOnce(std::uint32_t start) const;
  mutable std::vector<bool> leavesKnown_;
  mutable std::vector<bool> leaves_;
};

}  // namespace fgsim
