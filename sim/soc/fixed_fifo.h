// A first-in first-out queue of at most `Capacity` entries in a ring, without
// allocation: the hardware FIFOs of the peripheral models. Pushing into a
// full queue or reading an empty one is the caller's fault; callers check
// full() and empty() first, as the hardware's flags do.
#pragma once

#include <array>
#include <cstddef>

namespace fgsim {

template <typename T, std::size_t Capacity>
class FixedFifo {
 public:
  static_assert(Capacity > 0);

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == Capacity; }
  std::size_t size() const { return size_; }

  const T& front() const { return entries_[head_]; }
  void push(const T& value) {
    entries_[(head_ + size_) % Capacity] = value;
    ++size_;
  }
  void pop() {
    head_ = (head_ + 1) % Capacity;
    --size_;
  }

  template <typename Archive>
  void visitState(Archive& archive) {
    archive(entries_, head_, size_);
    archive.check(head_ < Capacity && size_ <= Capacity, "a FIFO beyond its depth");
  }

 private:
  std::array<T, Capacity> entries_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace fgsim
