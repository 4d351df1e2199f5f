// The one contract of whatever watches or steers the running CPU (the exact
// shortcuts, the debugger's points and steps, the SRAM store path, the stack
// probe, a function-entry stop): an ExecutionObserver registered with the
// Execution (Execution::observe), as a plugin registers its callbacks.
//
// When each call comes, for the events an observer subscribes to (events()):
//   sliceStarts()            before the CPU is (re)started; sliceEnds() as soon as
//                            it returned. runsOwnCode(): the CPU stopped as asked
//                            (no fault, no halt): true when the observer then ran
//                            code itself (the loop goes on from where it left the CPU).
//   blockStarts(a, size)     a block the observer watches starts, first thing.
//                            watchesBlock() is asked when a block is first timed
//                            and whenever an observer comes or goes (or an
//                            observer asks again for one block,
//                            BlockCache::reclassify); it is true
//                            for every block under kEveryBlock. A flash block no
//                            observer watches takes the block hook's common
//                            path, which calls nobody.
//   takeBlock(a, block)      after the stop checks, for every block on the block
//                            hook's full path: true when the observer ran
//                            the block itself (accounted it, and stops the CPU);
//                            no later observer is asked, the block is not run.
//   blockRuns(a, block, n)   kBlockRuns: a block the observer watches is about to
//                            be accounted and run on the CPU (n = 1).
//   blockTaken(a, block, n)  kTakenBlocks: an observer that took blocks ran it n
//                            times itself (Execution::ranBlock); unless
//                            overridden, blockRuns: an instrument that
//                            subscribes to both sees the same run with the
//                            shortcuts on and off.
//   stopsAt(a)               kEveryBlock: whether a block start at `a` must reach
//                            the CPU (and so blockStarts) even where another
//                            observer runs code itself.
//   instruction(a)           before each instruction, only while some observer
//                            subscribes to kInstructions (then the engine runs a
//                            hook on every instruction: slow, exact); and before
//                            each instruction in a range the observer watches
//                            (Execution::watchCode: a hook on those only).
//   holdsPoint(b, e)         kPoints: whether the CPU must run the code in
//                            [b, e) itself (a breakpoint there), so that no
//                            shortcut skips it or runs it off the CPU
//                            (Execution::pointIn).
//   beforeRead/beforeWrite   a register-block access before the model sees it:
//                            true when the observer answered it (a read's value
//                            given, a write kept from the model). afterRead: the
//                            value the model returned.
//   memoryAccess(a, size, w) an SRAM access inside a range the observer watches
//                            (Execution::watchMemory), before it happens.
//   exceptionEntered(n), exceptionReturned(): after the CPU took or left a
//                            handler. A return that tail-chains into the next
//                            handler comes as a return only, with IPSR already
//                            naming the next handler (its entry's cycles counted).
//   instructionsWatched(on): some observer subscribes to kInstructions, or none
//                            does any more. An observer that runs code itself or
//                            answers reads from what it made must stop doing so
//                            while instructions are watched (they would not see
//                            that code) and start afresh after.
// In any call an observer may use the execution's run control (execution.h:
// the CPU, the time base, the block cache, the access path, stop requests) but
// never another observer's state. An observer costs only the events it
// subscribes to; with none, the block hook and the access path do what they do
// without observers.
#pragma once

#include <cstdint>

#include "core/block_cache.h"
#include "core/unicorn_cpu.h"

namespace fgsim {

class ExecutionObserver {
 public:
  enum Event : unsigned {
    kBlockStarts = 1u << 0,
    kTakeBlocks = 1u << 1,
    kBlockRuns = 1u << 2,
    kEveryBlock = 1u << 3,
    kInstructions = 1u << 4,
    kAccesses = 1u << 5,
    kSlices = 1u << 6,
    kExceptions = 1u << 7,
    kTakenBlocks = 1u << 8,
    kPoints = 1u << 9,
  };
  using Region = UnicornCpu::Region;

  virtual unsigned events() const = 0;

  virtual bool watchesBlock(std::uint64_t /*address*/, const KnownBlock& /*block*/) const { return false; }
  virtual void blockStarts(std::uint64_t /*address*/, std::uint32_t /*size*/) {}
  virtual bool takeBlock(std::uint64_t /*address*/, const KnownBlock& /*block*/) { return false; }
  virtual void blockRuns(std::uint64_t /*address*/, const KnownBlock& /*block*/, std::uint64_t /*turns*/) {}
  virtual void blockTaken(std::uint64_t address, const KnownBlock& block, std::uint64_t turns) {
    blockRuns(address, block, turns);
  }
  virtual bool stopsAt(std::uint64_t /*address*/) const { return false; }
  virtual bool holdsPoint(std::uint64_t /*begin*/, std::uint64_t /*end*/) const { return false; }
  virtual void instruction(std::uint64_t /*address*/) {}
  virtual bool beforeRead(const Region& /*region*/, std::uint32_t /*offset*/, unsigned /*size*/,
                          std::uint32_t& /*value*/) {
    return false;
  }
  virtual bool beforeWrite(const Region& /*region*/, std::uint32_t /*offset*/, unsigned /*size*/) {
    return false;
  }
  virtual void afterRead(const Region& /*region*/, std::uint32_t /*offset*/, unsigned /*size*/,
                         std::uint32_t /*value*/) {}
  virtual void memoryAccess(std::uint32_t /*address*/, unsigned /*size*/, bool /*write*/) {}
  virtual void sliceStarts() {}
  virtual void sliceEnds() {}
  virtual bool runsOwnCode() { return false; }
  virtual void exceptionEntered(unsigned /*exception*/) {}
  virtual void exceptionReturned() {}
  virtual void instructionsWatched(bool /*on*/) {}

 protected:
  ~ExecutionObserver() = default;
};

}  // namespace fgsim
