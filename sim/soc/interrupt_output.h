// A peripheral's interrupt output: the level its raw and mask registers put
// on one NVIC input, passed on only when it changes.
#pragma once

#include "base/bus.h"

namespace fgsim {

class InterruptOutput {
 public:
  InterruptOutput(InterruptLines& lines, unsigned irq) : lines_(lines), irq_(irq) {}

  void update(bool level) {
    if (level == level_) return;
    level_ = level;
    lines_.setLevel(irq_, level);
  }
  // The NVIC's line is restored with the NVIC.
  template <typename Archive>
  void visitState(Archive& archive) {
    archive(level_);
  }

 private:
  InterruptLines& lines_;
  unsigned irq_;
  bool level_ = false;
};

}  // namespace fgsim
