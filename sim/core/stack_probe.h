// The stack-depth probe: an observer (core/execution_observer.h) of the
// blocks that move SP down, whose deepest SP it notes before they run.
// Exception frames are noted where they are stacked (core/exceptions.h).
// Blocks the shortcuts run never move SP (interpreted code never names it; a
// polling turn repeats only with the registers it started with).
#pragma once

#include "core/exceptions.h"
#include "core/execution_observer.h"
#include "core/unicorn_cpu.h"

namespace fgsim {

class StackProbe final : public ExecutionObserver {
 public:
  StackProbe(const UnicornCpu& cpu, StackDepth& depth) : cpu_(cpu), depth_(depth) {}

  unsigned events() const override { return kBlockRuns; }
  bool watchesBlock(std::uint64_t, const KnownBlock& known) const override {
    return known.timing.stackDrop != 0;
  }
  void blockRuns(std::uint64_t, const KnownBlock& known, std::uint64_t) override {
    if (known.timing.stackDrop != 0) depth_.note(cpu_.reg(Reg::sp) - known.timing.stackDrop);
  }

 private:
  const UnicornCpu& cpu_;
  StackDepth& depth_;
};

}  // namespace fgsim
