// A failure of fgsim's own consistency (a Unicorn call that failed, a model in a
// state it cannot be in): never a fault of the firmware it runs. The front ends
// report it with its own message and exit code.
#pragma once

#include <stdexcept>

namespace fgsim {

struct InternalError : std::logic_error {
  using std::logic_error::logic_error;
};

}  // namespace fgsim
