// Ring<T, N>: a fixed-capacity queue of N entries of T for one producer and
// one consumer, the receive store's and the transmit queue's storage.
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
// no floating point): safe from an interrupt handler at any priority.
//
// Several producers (or consumers) are fine only when their calls never
// overlap, for instance all made with the interrupt that is the other one
// masked. clear() is for neither side running.
#pragma once

#include <atomic>
#include <cstdint>

namespace ring {

template <typename T, std::uint32_t N>
class Ring {
  static_assert(N != 0 && (N & (N - 1)) == 0, "N must be a power of two: indices wrap by masking");
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

 public:
  static constexpr std::uint32_t kCapacity = N;

  constexpr Ring() = default;
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // ---- Producer side ----

  // Free slots; the consumer can only make more while the caller looks.
  std::uint32_t room() const {
    return N - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
  }

  // Appends `value`; false (and nothing stored) when the ring is full.
  bool push(const T& value) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail & (N - 1)] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // ---- Consumer side ----

  // Entries waiting; the producer can only add more while the caller looks.
  std::uint32_t size() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
  }
  bool empty() const { return size() == 0; }

  // Takes the oldest entry into `value`; false (and `value` untouched) when
  // the ring is empty.
  bool pop(T& value) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_acquire) == head) return false;
    value = slots_[head & (N - 1)];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // ---- Neither side running ----

  void clear() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }

 private:
  T slots_[N]{};
  std::atomic<std::uint32_t> head_{0};  // next slot to read; the consumer's
  std::atomic<std::uint32_t> tail_{0};  // next slot to write; the producer's
};

}  // namespace ring
