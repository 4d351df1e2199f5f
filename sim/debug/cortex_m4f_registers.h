// The Cortex-M4F register set as gdb sees it: the numbering of the target
// description fgsim's gdb server sends, which is also the numbering of
// DebugTarget::readRegister and the order of the `g` packet.
#pragma once

#include <string>
#include <string_view>

namespace fgsim::cortex_m4f {

//   0..12 r0-r12   13 sp   14 lr   15 pc   16 xpsr
//   17 msp  18 psp  19 primask  20 basepri  21 faultmask  22 control
//   23..38 d0-d15 (64 bits; d<n> holds s<2n> in its low word, s<2n+1> in its high word)
//   39 fpscr
// gdb requires the double registers of the VFP feature and derives s0-s31 from them.
constexpr int kSp = 13;
constexpr int kLr = 14;
constexpr int kPc = 15;
constexpr int kXpsr = 16;
constexpr int kMsp = 17;
constexpr int kPsp = 18;
constexpr int kPrimask = 19;
constexpr int kBasepri = 20;
constexpr int kFaultmask = 21;
constexpr int kControl = 22;
constexpr int kD0 = 23;
constexpr int kDoubleCount = 16;
constexpr int kFpscr = kD0 + kDoubleCount;
constexpr int kRegisterCount = kFpscr + 1;

constexpr int registerBytes(int number) { return number >= kD0 && number < kFpscr ? 8 : 4; }

// gdb's name of register `number` (0 <= number < kRegisterCount).
std::string registerName(int number);

// target.xml: the m-profile, m-system and vfp features with the numbering above.
const std::string& targetDescription();

}  // namespace fgsim::cortex_m4f
