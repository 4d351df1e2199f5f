/*
 * Keeps the state of the interrupts in per-IRQ arrays and decides from it what may preempt. read()
 * and write() turn byte and halfword accesses into a word and a mask for readWord() and
 * writeWord(). For delivery, executionPriority() gives the level the CPU runs at and
 * preemptingException() the exception that beats it; enter() and leave() then take that exception
 * through active. Changes that can make an interrupt deliverable end in changed(), which publishes
 * the trace and calls the onChange() callback.
 */
#include "core/nvic.h"

#include "base/state_archive.h"

namespace fgsim {

namespace {

// Offsets in the system control space.
constexpr std::uint32_t kIctr = 0x004;
constexpr std::uint32_t kIser = 0x100, kIcer = 0x180, kIspr = 0x200, kIcpr = 0x280, kIabr = 0x300;
constexpr std::uint32_t kBankBytes = 0x20;  // eight 32-bit registers per bank, five in use
constexpr std::uint32_t kIpr = 0x400;
constexpr std::uint32_t kCpuid = 0xD00, kIcsr = 0xD04, kVtor = 0xD08, kAircr = 0xD0C, kCcr = 0xD14;
constexpr std::uint32_t kStir = 0xF00, kFpccr = 0xF34;

constexpr std::uint32_t kCpuidCortexM4r0p1 = 0x410FC241;
constexpr std::uint32_t kVectKey = 0x05FA;
constexpr std::uint32_t kVectKeyStat = 0xFA05;
constexpr std::uint32_t kImplementedPriorityBits = 0xE0;
constexpr unsigned kIctrLines = (160 / 32) - 1;  // INTLINESNUM: 32 * (n + 1) lines
static_assert(kIrqCount <= 160);

bool inBank(std::uint32_t offset, std::uint32_t bank) { return offset >= bank && offset < bank + kBankBytes; }

}  // namespace

Nvic::Nvic() = default;

// A rising line pends its IRQ even while the handler runs, so the handler is taken again after it
// returns. A line that merely stays up meanwhile is left to leave(). Lowering the line does not
// take back a request already pending.
void Nvic::setLevel(unsigned irq, bool asserted) {
  if (irq >= kIrqCount) return;
  const bool rising = asserted && !level_[irq];
  level_[irq] = asserted;
  if (rising || (asserted && !activeIrq_[irq])) {
    if (!pending_[irq]) {
      pending_[irq] = true;
      changed();
    }
  }
}

std::uint32_t Nvic::bits(const std::array<bool, 160>& set, unsigned word) const {
  std::uint32_t value = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    // The test against kIrqCount comes before the index: words 5 to 7 of a bank lie past the array
    // and read as 0, and word 4 can show bits 0 to 10 (IRQ 128 to 138).
    if (word * 32 + bit < kIrqCount && set[word * 32 + bit]) value |= 1u << bit;
  }
  return value;
}

std::uint32_t Nvic::readWord(std::uint32_t offset) const {
  if (offset == kIctr) return kIctrLines;
  if (inBank(offset, kIser) || inBank(offset, kIcer)) return bits(enabled_, (offset & 0x1F) / 4);
  if (inBank(offset, kIspr) || inBank(offset, kIcpr)) return bits(pending_, (offset & 0x1F) / 4);
  if (inBank(offset, kIabr)) return bits(activeIrq_, (offset & 0x1F) / 4);
  if (offset >= kIpr && offset < kIpr + 160) {
    const unsigned irq = offset - kIpr;
    return priority_[irq] | priority_[irq + 1] << 8 | priority_[irq + 2] << 16 |
           static_cast<std::uint32_t>(priority_[irq + 3]) << 24;
  }
  if (offset == kCpuid) return kCpuidCortexM4r0p1;
  if (offset == kIcsr) {
    // Asked above kNoPriority, so that neither a mask nor another active handler hides a pending
    // interrupt here.
    const unsigned next = preemptingException(kNoPriority + 1);
    std::uint32_t value = activeException() | (next << 12);
    if (next != 0) value |= 1u << 22;            // ISRPENDING
    if (active_.size() <= 1) value |= 1u << 11;  // RETTOBASE
    return value;
  }
  if (offset == kVtor) return vtor_;
  if (offset == kAircr) return kVectKeyStat << 16 | priorityGroup_ << 8;
  if (offset == kCcr) return ccr_;
  if (offset == kFpccr) return fpccr_;
  const auto it = storage_.find(offset);
  return it == storage_.end() ? 0 : it->second;
}

void Nvic::writeWord(std::uint32_t offset, std::uint32_t value, std::uint32_t mask) {
  // Ones act and zeros do nothing: bit 3 written at 0x104 gives base 32 and so IRQ 35.
  const auto eachBit = [&](auto&& apply) {
    const unsigned base = (offset & 0x1F) / 4 * 32;
    for (unsigned bit = 0; bit < 32; ++bit) {
      if ((value & mask) >> bit & 1u && base + bit < kIrqCount) apply(base + bit);
    }
    changed();
  };
  if (inBank(offset, kIser)) return eachBit([&](unsigned irq) { enabled_[irq] = true; });
  if (inBank(offset, kIcer)) return eachBit([&](unsigned irq) { enabled_[irq] = false; });
  if (inBank(offset, kIspr)) return eachBit([&](unsigned irq) { pending_[irq] = true; });
  // A level that is still asserted pends the IRQ again at once.
  if (inBank(offset, kIcpr))
    return eachBit([&](unsigned irq) { pending_[irq] = level_[irq] && !activeIrq_[irq]; });
  if (inBank(offset, kIabr) || offset == kCpuid || offset == kIctr || offset == kIcsr) return;
  if (offset >= kIpr && offset < kIpr + 160) {
    for (unsigned byte = 0; byte < 4; ++byte) {
      if (mask >> (8 * byte) & 0xFF)
        priority_[offset - kIpr + byte] = (value >> (8 * byte)) & kImplementedPriorityBits;
    }
    return changed();
  }
  if (offset == kStir) {
    if ((value & 0x1FF) < kIrqCount) pending_[value & 0x1FF] = true;
    return changed();
  }
  if (offset == kVtor) {
    vtor_ = value & 0xFFFFFF80;
    return;
  }
  if (offset == kAircr) {
    // Without the key in the upper half the grouping stays as it was.
    if ((value >> 16) == kVectKey) priorityGroup_ = (value >> 8) & 7;
    return changed();
  }
  if (offset == kCcr) {
    ccr_ = (ccr_ & ~mask) | (value & mask);
    return;
  }
  if (offset == kFpccr) {
    fpccr_ = (fpccr_ & ~mask) | (value & mask);
    return;
  }
  std::uint32_t& word = storage_[offset];
  word = (word & ~mask) | (value & mask);
}

std::uint32_t Nvic::read(std::uint32_t offset, unsigned size) {
  const unsigned shift = 8 * (offset & 3);
  const std::uint32_t word = readWord(offset & ~3u) >> shift;
  return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
}

// The byte 0x60 written at 0x401 becomes word 0x400, value 0x6000, mask 0xFF00, and so changes the
// priority of IRQ 1 alone.
void Nvic::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  const unsigned shift = 8 * (offset & 3);
  const std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1) << shift;
  writeWord(offset & ~3u, value << shift, mask);
}

unsigned Nvic::groupPriority(unsigned priority) const {
  // PRIGROUP n: bits 7:n+1 preempt; with bits 7:5 implemented, groups 0..4 use all three.
  const unsigned groupMask = (0xFFu << (priorityGroup_ + 1)) & 0xFF;
  // With grouping 5 the mask is 0xC0: 0x40 and 0x60 both become 0x40 and cannot preempt each
  // other.
  return priority & groupMask & kImplementedPriorityBits;
}

unsigned Nvic::executionPriority(bool primask, std::uint32_t basepri) const {
  unsigned priority = kNoPriority;
  for (const unsigned exception : active_) {
    const unsigned p = groupPriority(priority_[exception - kFirstIrqException]);
    if (p < priority) priority = p;
  }
  // BASEPRI 0 means no mask, not the highest one.
  if ((basepri & kImplementedPriorityBits) != 0 && groupPriority(basepri) < priority)
    priority = groupPriority(basepri);
  if (primask) priority = 0;
  return priority;
}

// The whole priority byte picks among the pending interrupts; the group part alone decides whether
// the winner preempts. An IRQ pending again while active waits for its own leave().
unsigned Nvic::preemptingException(unsigned priority) const {
  unsigned best = 0;
  unsigned bestPriority = 0;
  for (unsigned irq = 0; irq < kIrqCount; ++irq) {
    if (!pending_[irq] || !enabled_[irq] || activeIrq_[irq]) continue;
    // Lowest number wins among equal priorities, so only a strictly better one replaces.
    if (best == 0 || priority_[irq] < bestPriority) {
      best = irq + kFirstIrqException;
      bestPriority = priority_[irq];
    }
  }
  return best != 0 && groupPriority(bestPriority) < priority ? best : 0;
}

// Clearing pending at entry lets a new request during the handler be told from the one being
// served. Entering makes nothing else deliverable, so the trace is told but not the callback.
void Nvic::enter(unsigned exception) {
  const unsigned irq = exception - kFirstIrqException;
  pending_[irq] = false;
  activeIrq_[irq] = true;
  active_.push_back(exception);
  if (trace_) traceState();
}

void Nvic::leave(unsigned exception) {
  const unsigned irq = exception - kFirstIrqException;
  activeIrq_[irq] = false;
  for (auto it = active_.end(); it != active_.begin();) {
    --it;
    if (*it == exception) {
      active_.erase(it);
      break;
    }
  }
  // Re-pended before changed(), so that the callback already sees the request.
  if (level_[irq]) pending_[irq] = true;
  changed();
}

template <typename Archive>
void Nvic::visitState(Archive& archive) {
  // Writer and reader share this list, so its order is the stored order.
  archive(enabled_, pending_, activeIrq_, level_, priority_, active_, vtor_, priorityGroup_, ccr_, fpccr_,
          storage_);
  for (const unsigned exception : active_)
    archive.check(exception < enabled_.size(), "an active exception out of range");
  archive.check(priorityGroup_ <= 7, "a priority grouping out of range");
}

template void Nvic::visitState(StateWriter&);
template void Nvic::visitState(StateReader&);

}  // namespace fgsim
