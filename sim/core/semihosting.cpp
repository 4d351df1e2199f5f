/*
 * Sorts a BKPT by its instruction and then by r0, calling readBlock only for the extended exit.
 */
#include "core/semihosting.h"

namespace fgsim::semihosting {

Call decode(std::uint16_t instruction, std::uint32_t r0, std::uint32_t r1,
            const std::function<bool(std::uint32_t address, std::uint32_t (&words)[2])>& readBlock) {
  if (instruction != kCall) return Call{};
  if (r0 == kSysExit) return Call{Call::Kind::exit, r1 == kApplicationExit ? 0 : 1};
  if (r0 != kSysExitExtended) return Call{Call::Kind::unsupported};
  std::uint32_t block[2];
  if (!readBlock(r1, block)) return Call{Call::Kind::noBlock};
  // The mask turns a status of 256 into 0, which the host sees as success.
  return Call{Call::Kind::exit, block[0] == kApplicationExit ? static_cast<int>(block[1] & 0xFF) : 1};
}

}  // namespace fgsim::semihosting
