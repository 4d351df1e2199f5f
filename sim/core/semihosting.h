// ARM semihosting as far as fgsim takes it: the two exit calls, so that a test
// image ends the run with its own exit code, as it does under QEMU's
// -semihosting. A call is BKPT 0xAB with the operation in r0 and its argument
// in r1 (ARM's semihosting interface, version 2). The other operations (console,
// files, clock, heap) are left out: such a call is reported as a fault.
#pragma once

#include <cstdint>
#include <functional>

namespace fgsim::semihosting {

constexpr std::uint16_t kCall = 0xBEAB;              // Thumb BKPT 0xAB
constexpr std::uint32_t kSysExit = 0x18;             // SYS_EXIT (angel_SWIreason_ReportException)
constexpr std::uint32_t kSysExitExtended = 0x20;     // SYS_EXIT_EXTENDED
constexpr std::uint32_t kApplicationExit = 0x20026;  // ADP_Stopped_ApplicationExit

struct Call {
  enum class Kind {
    notSemihosting,  // another BKPT
    exit,            // the run ends with exitCode
    unsupported,     // an operation fgsim leaves out (r0)
    noBlock,         // SYS_EXIT_EXTENDED with its block where there is no memory (r1)
  };
  Kind kind = Kind::notSemihosting;
  int exitCode = 0;  // for exit: 0..255, the host process's exit status
};

// What the BKPT `instruction` asks with `r0` and `r1`. SYS_EXIT's r1 is the
// reason: ADP_Stopped_ApplicationExit exits 0, any other reason 1 (the 32-bit
// call carries no status). SYS_EXIT_EXTENDED's r1 points to {reason, status}:
// ApplicationExit exits with the status, any other reason 1. As with QEMU,
// only the status's low 8 bits reach the host. `readBlock` reads the block's
// two words; false where there is no memory.
Call decode(std::uint16_t instruction, std::uint32_t r0, std::uint32_t r1,
            const std::function<bool(std::uint32_t address, std::uint32_t (&words)[2])>& readBlock);

}  // namespace fgsim::semihosting
