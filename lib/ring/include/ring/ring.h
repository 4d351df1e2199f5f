// Ring<T, N>: a fixed-capacity queue of N entries of T for one producer and
// one consumer, the storage of the receive store, the transmit queue, the
// widget message queue and the paint queue.
//
// No allocation and no constructor run at reset: a Ring is constant-initialised
// (`constinit Ring<std::uint8_t, 64> queue;`) and lives in .bss. N is a power
// of two: the two indices run free (wrapping at 2^32, which N divides) and a
// slot is an index masked by N - 1, so all N slots are usable and full
// (N waiting) is told from empty (none) without a spare slot.
//
// Memory-order rule, the one rule every user relies on:
//   - the producer writes the slot, then publishes it by storing `tail_` with
//     release order; the consumer loads `tail_` with acquire order before it
//     reads a slot, so it sees the slot's content;
//   - the consumer reads the slot, then frees it by storing `head_` with
//     release order; the producer loads `head_` with acquire order before it
//     overwrites a slot, so it never overwrites one still being read.
// Each index is written by one side only. The producer may be an interrupt
// handler and the consumer the main loop, or the other way round, or two host
// threads. On the Cortex-M4 the indices are aligned 32-bit words, so their
// atomics are plain loads and stores with a DMB (no lock, no library call,
// no floating point): safe from an interrupt handler at any priority. Every
// operation is compiled for the general registers only, the interrupt
// handlers' rule (exception entry saves no FP registers), and always inlined,
// so a handler's path through a ring adds no frame.
//
// Several producers (or consumers) are fine only when their calls never
// overlap, for instance all made with the interrupt that is the other one
// masked. clear() is for neither side running.
#pragma once

#include <cstdint>

namespace ring {

template <typename T, std::uint32_t N>
class Ring {
  static_assert(N != 0 && (N & (N - 1)) == 0, "N must be a power of two: indices wrap by masking");
  static_assert(__atomic_always_lock_free(sizeof(std::uint32_t), nullptr));

 public:
  static constexpr std::uint32_t kCapacity = N;

  constexpr Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // ---- Producer side ----

  // Free slots; the consumer can only make more while the caller looks.
  [[gnu::always_inline, gnu::target("general-regs-only")]] std::uint32_t room() const {
    return N - (__atomic_load_n(&tail_, __ATOMIC_RELAXED) - __atomic_load_n(&head_, __ATOMIC_ACQUIRE));
  }

  // Appends `value`; false (and nothing stored) when the ring is full.
  [[gnu::always_inline, gnu::target("general-regs-only")]] bool push(const T& value) {
    T* slot = freeSlot();
    if (slot == nullptr) return false;
    *slot = value;
    publish();
    return true;
  }

  // In place, for an entry built field by field: the slot the next publish()
  // appends, null when the ring is full. The consumer does not see the slot
  // until it is published; an unpublished slot may be left half written.
  [[gnu::always_inline, gnu::target("general-regs-only")]] T* freeSlot() {
    const std::uint32_t tail = __atomic_load_n(&tail_, __ATOMIC_RELAXED);
    if (tail - __atomic_load_n(&head_, __ATOMIC_ACQUIRE) == N) return nullptr;
    return &slots_[tail & (N - 1)];
  }

  // Appends the entry written into the slot freeSlot() gave (not null).
  [[gnu::always_inline, gnu::target("general-regs-only")]] void publish() {
    __atomic_store_n(&tail_, __atomic_load_n(&tail_, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
  }

  // The newest entry, to rewrite in place, while an older one waits; null
  // when fewer than two wait. The consumer reads only the oldest entry, so
  // the producer never rewrites the one being read; the rewrite publishes
  // nothing, though, so it is only for a producer the consumer cannot run
  // beside until the rewrite is done: an interrupt handler whose consumer is
  // the code it interrupted (on one core, everything the handler wrote is
  // seen after its return), or a producer in the consumer's own context.
  [[gnu::always_inline, gnu::target("general-regs-only")]] T* newestBehindOldest() {
    const std::uint32_t tail = __atomic_load_n(&tail_, __ATOMIC_RELAXED);
    if (tail - __atomic_load_n(&head_, __ATOMIC_ACQUIRE) < 2) return nullptr;
    return &slots_[(tail - 1) & (N - 1)];
  }

  // ---- Either side ----

  // Entries published since the last clear(), wrapping at 2^32; only grows
  // while the caller looks. A position in the stream of entries: once taken()
  // reaches it, every entry published before the call has been taken.
  [[gnu::always_inline, gnu::target("general-regs-only")]] std::uint32_t published() const {
    return __atomic_load_n(&tail_, __ATOMIC_ACQUIRE);
  }

  // ---- Consumer side ----

  // Entries waiting; the producer can only add more while the caller looks.
  [[gnu::always_inline, gnu::target("general-regs-only")]] std::uint32_t size() const {
    return __atomic_load_n(&tail_, __ATOMIC_ACQUIRE) - __atomic_load_n(&head_, __ATOMIC_RELAXED);
  }
  [[gnu::always_inline, gnu::target("general-regs-only")]] bool empty() const { return size() == 0; }

  // Entries taken since the last clear(), wrapping at 2^32: the position of
  // the oldest entry, compared with a published() count.
  [[gnu::always_inline, gnu::target("general-regs-only")]] std::uint32_t taken() const {
    return __atomic_load_n(&head_, __ATOMIC_RELAXED);
  }

  // Takes the oldest entry into `value`; false (and `value` untouched) when
  // the ring is empty.
  [[gnu::always_inline, gnu::target("general-regs-only")]] bool pop(T& value) {
    if (empty()) return false;
    value = oldest();
    drop();
    return true;
  }

  // In place: the oldest entry, read where it waits; only after empty()
  // returned false (its acquire load makes the entry's content visible) and
  // until drop().
  [[gnu::always_inline, gnu::target("general-regs-only")]] const T& oldest() const {
    return slots_[__atomic_load_n(&head_, __ATOMIC_RELAXED) & (N - 1)];
  }

  // Frees the oldest entry (the ring is not empty); the producer may then
  // overwrite it, so no reference from oldest() is used after this.
  [[gnu::always_inline, gnu::target("general-regs-only")]] void drop() {
    __atomic_store_n(&head_, __atomic_load_n(&head_, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
  }

  // ---- Neither side running ----

  [[gnu::always_inline, gnu::target("general-regs-only")]] void clear() {
    __atomic_store_n(&head_, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&tail_, 0, __ATOMIC_RELAXED);
  }

 private:
  T slots_[N]{};
  // Accessed only through the atomic built-ins, which are no functions to
  // inline: std::atomic's members could not be inlined into code compiled for
  // the general registers only.
  std::uint32_t head_{0};  // next slot to read; the consumer's
  std::uint32_t tail_{0};  // next slot to write; the producer's
};

}  // namespace ring
