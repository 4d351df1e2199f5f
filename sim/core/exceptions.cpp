/*
 * Builds and undoes the eight-word exception frame directly in the CPU's registers and memory.
 * Entry writes the frame below the interrupted SP before the Nvic's active exception changes;
 * return reads it back, has the Nvic leave the exception, and may pass its resume address straight
 * to entry for the next due one. Both report a failure through the fault callback and give up
 * there, so the caller has to look for a fault before it runs on.
 */
#include "core/exceptions.h"

#include <string>

namespace fgsim {

namespace {

constexpr std::uint32_t kExcReturnThread = 0xFFFFFFF9;
constexpr std::uint32_t kExcReturnHandler = 0xFFFFFFF1;
constexpr std::uint32_t kXpsrStackAligned = 1u << 9;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
// EPSR's IT/ICI field, bits 26:25 and 15:10: the state of an IT block under way.
constexpr std::uint32_t kXpsrIt = (0x3u << 25) | (0x3Fu << 10);

// In memory order from the lowest address up; index 6 (PC) and index 7 (xPSR) are used by number
// below.
constexpr std::array<Reg, 8> kFrameRegisters = {Reg::r0,  Reg::r1, Reg::r2, Reg::r3,
                                                Reg::r12, Reg::lr, Reg::pc, Reg::xpsr};

}  // namespace

void Exceptions::enter(unsigned exception, std::uint32_t returnAddress) {
  std::array<std::uint32_t, 8> frame{};
  for (unsigned i = 0; i < frame.size(); ++i) frame[i] = cpu_.reg(kFrameRegisters[i]);
  frame[6] = returnAddress & ~1u;
  const std::uint32_t sp = cpu_.reg(Reg::sp);
  std::uint32_t framePtr = sp - 32;
  frame[7] = (frame[7] & ~kXpsrStackAligned) | kXpsrThumb;
  // SP 0x20001004 gives 0x20000FE4, which has bit 2 set: the frame moves down to 0x20000FE0, and
  // bit 9 tells the return to add the 4 bytes back.
  if (framePtr & 4) {
    framePtr -= 4;
    frame[7] |= kXpsrStackAligned;
  }
  if (!cpu_.writeMemory(framePtr, frame.data(), sizeof frame)) {
    fault_("exception frame outside SRAM (SP " + hex(sp) + ")", returnAddress);
    return;
  }
  stack_.note(framePtr);
  // Read before nvic_.enter(), because LR must tell what was running when the exception came.
  const bool nested = nvic_.activeException() != 0;
  nvic_.enter(exception);
  cpu_.setReg(Reg::sp, framePtr);
  cpu_.setReg(Reg::lr, nested ? kExcReturnHandler : kExcReturnThread);
  cpu_.setReg(Reg::ipsr, exception);
  // The handler starts outside any IT block: an interrupt taken between the
  // instructions of one leaves its state in the stacked xPSR only.
  cpu_.setReg(Reg::xpsr, cpu_.reg(Reg::xpsr) & ~kXpsrIt);
  refreshFlags();
  const std::optional<std::uint32_t> vectored = vector(exception);
  if (!vectored) {
    fault_("vector fetch for exception " + std::to_string(exception) + " from " +
               hex(nvic_.vectorTable() + 4 * exception) + " outside flash and SRAM (VTOR " +
               hex(nvic_.vectorTable()) + ")",
           returnAddress);
    return;
  }
  const std::uint32_t handler = *vectored;
  cpu_.setReg(Reg::pc, handler | 1);
  time_.add(kEntryCycles, 0);
  time_.continueAt(handler);
  ++entries_[exception];
  ++taken_;
}

void Exceptions::returnFromException() {
  const std::uint32_t excReturn = cpu_.reg(Reg::pc) | 1;
  const std::uint32_t sp = cpu_.reg(Reg::sp);
  std::array<std::uint32_t, 8> frame{};
  if (!cpu_.readMemory(sp, frame.data(), sizeof frame)) {
    fault_("exception return with SP " + hex(sp) + " outside SRAM", excReturn);
    return;
  }
  const unsigned leaving = nvic_.activeException();
  if (leaving == 0 || (excReturn != kExcReturnThread && excReturn != kExcReturnHandler)) {
    fault_("unsupported exception return " + hex(excReturn), frame[6]);
    return;
  }
  nvic_.leave(leaving);
  // Only r0-r3, r12 and LR go back as stacked; the PC and xPSR need their own handling below.
  for (unsigned i = 0; i < 6; ++i) cpu_.setReg(kFrameRegisters[i], frame[i]);
  cpu_.setReg(Reg::sp, sp + 32 + ((frame[7] & kXpsrStackAligned) ? 4 : 0));
  cpu_.setReg(Reg::xpsr, frame[7] & ~kXpsrStackAligned);
  // After leave() the active exception is the one returned to, 0 for thread mode.
  cpu_.setReg(Reg::ipsr, nvic_.activeException());
  refreshFlags();
  time_.add(kReturnCycles, 0);
  const std::uint32_t resume = frame[6] & ~1u;
  cpu_.setReg(Reg::pc, resume | 1);
  // Tail-chain: a pending interrupt that may run now is entered without going back first.
  if (const unsigned next = due(); next != 0) {
    enter(next, resume);
    return;
  }
  time_.continueAt(resume);
}

}  // namespace fgsim
