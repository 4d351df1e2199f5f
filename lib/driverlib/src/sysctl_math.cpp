#include "driverlib/sysctl_math.h"

namespace sysctl {

std::uint32_t clockFromRcc(std::uint32_t rcc, std::uint32_t rcc2) {
  (void)rcc;
  (void)rcc2;
  return 0;  // PLACEHOLDER: replaced by the driver-layer implementation
}

}  // namespace sysctl
