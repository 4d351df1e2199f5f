// A model's state as bytes: each model lists its changing members once, in a
// member template visitState(Archive&), and the same list saves them
// (StateWriter) and restores them (StateReader). What a model only derives
// or is wired with (callbacks, references, trace channels) is not listed.
//
// Encoding: little-endian host bytes of each arithmetic or enum member in
// the order listed; a container is its element count (64 bits), then its
// elements. Pending scheduler events are (id, due) pairs: on restore, the
// owner re-creates the callback from its own code (event()).
//
// A reader never reads past its bytes and never allocates more elements than
// bytes remain; a value a model cannot hold (a FIFO count beyond its depth)
// is refused by the model's check(). Both throw StateError.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/scheduler.h"

namespace fgsim {

// A snapshot that cannot be restored: truncated, damaged, or of another kind.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace state_detail {
template <typename T>
concept Plain = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <typename T, typename A>
concept Visitable = requires(T& t, A& a) {
  t.visitState(a);
};
// A contiguous run of plain values other than bool (whose bytes are checked): copied whole.
template <typename T>
concept PlainRun = requires(T& t) {
  t.data();
  t.size();
}
&&Plain<typename T::value_type> && !std::is_same_v<typename T::value_type, bool>;
}  // namespace state_detail

class StateWriter {
 public:
  static constexpr bool kRestoring = false;

  template <typename... T>
  void operator()(T&... values) {
    (put(values), ...);
  }
  // Elements of a container whose element type lists its members in `each(archive, element)`.
  template <typename Container, typename Each>
  void items(Container& container, Each each) {
    put(static_cast<std::uint64_t>(container.size()));
    for (auto& element : container) each(*this, element);
  }
  void check(bool, const char*) {}
  // A pending event of `scheduler` that its owner keeps as `id`.
  void event(const Scheduler& scheduler, Scheduler::EventId& id, const Scheduler::Callback&) {
    const Picos due = scheduler.dueOf(id);
    put(id);
    put(due);
    if (due != kNever) claimed_.insert(id);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  const std::set<Scheduler::EventId>& claimedEvents() const { return claimed_; }

 private:
  template <typename T>
  void put(const T& value) {
    if constexpr (state_detail::Plain<T>) {
      const std::size_t at = bytes_.size();
      bytes_.resize(at + sizeof value);
      std::memcpy(bytes_.data() + at, &value, sizeof value);
    } else if constexpr (state_detail::Visitable<T, StateWriter>) {
      const_cast<T&>(value).visitState(*this);
    } else if constexpr (requires {
                           std::tuple_size<T>::value;
                           value.first;
                         }) {
      put(value.first);
      put(value.second);
    } else if constexpr (requires { value.has_value(); }) {
      put(value.has_value());
      if (value) put(*value);
    } else if constexpr (state_detail::PlainRun<T>) {
      put(static_cast<std::uint64_t>(value.size()));
      const std::size_t at = bytes_.size();
      const std::size_t size = value.size() * sizeof(typename T::value_type);
      bytes_.resize(at + size);
      if (size != 0) std::memcpy(bytes_.data() + at, value.data(), size);
    } else {
      put(static_cast<std::uint64_t>(value.size()));
      for (const auto& element : value) put(element);
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::set<Scheduler::EventId> claimed_;
};

class StateReader {
 public:
  static constexpr bool kRestoring = true;

  StateReader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

  template <typename... T>
  void operator()(T&... values) {
    (get(values), ...);
  }
  template <typename Container, typename Each>
  void items(Container& container, Each each) {
    container.clear();
    for (std::uint64_t n = count(); n > 0; --n) {
      typename Container::value_type element{};
      each(*this, element);
      container.push_back(std::move(element));
    }
  }
  void check(bool holds, const char* what) {
    if (!holds) throw StateError(std::string("snapshot damaged: ") + what);
  }
  void event(Scheduler& scheduler, Scheduler::EventId& id, const Scheduler::Callback& callback) {
    Picos due = 0;
    get(id);
    get(due);
    if (due != kNever) scheduler.restoreEvent(id, due, callback);
  }

  bool atEnd() const { return at_ == end_; }

 private:
  std::uint64_t count() {
    std::uint64_t n = 0;
    get(n);
    // Every element takes a byte at least: a count beyond the bytes left is damage.
    check(n <= static_cast<std::uint64_t>(end_ - at_), "a count beyond the file");
    return n;
  }
  void take(void* out, std::size_t size) {
    check(static_cast<std::size_t>(end_ - at_) >= size, "truncated");
    if (size == 0) return;  // an empty run: its data() may be null
    std::memcpy(out, at_, size);
    at_ += size;
  }
  template <typename T>
  void get(T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      std::uint8_t byte = 0;
      take(&byte, 1);
      check(byte <= 1, "a truth value that is neither 0 nor 1");
      value = byte != 0;
    } else if constexpr (state_detail::Plain<T>) {
      take(&value, sizeof value);
    } else if constexpr (state_detail::Visitable<T, StateReader>) {
      value.visitState(*this);
    } else if constexpr (requires {
                           std::tuple_size<T>::value;
                           value.first;
                         }) {
      get(const_cast<std::remove_const_t<typename T::first_type>&>(value.first));
      get(value.second);
    } else if constexpr (requires { value.has_value(); }) {
      bool present = false;
      get(present);
      value.reset();
      if (present) get(value.emplace());
    } else if constexpr (requires { value.try_emplace(value.begin()->first); }) {
      value.clear();
      for (std::uint64_t n = count(); n > 0; --n) {
        std::pair<typename T::key_type, typename T::mapped_type> element{};
        get(element);
        value.emplace(std::move(element));
      }
    } else if constexpr (requires { std::tuple_size<T>::value; }) {
      std::uint64_t n = 0;
      get(n);
      check(n == value.size(), "a table of the wrong size");
      if constexpr (state_detail::PlainRun<T>) {
        take(value.data(), n * sizeof(typename T::value_type));
      } else {
        for (auto& element : value) get(element);
      }
    } else if constexpr (state_detail::PlainRun<T>) {
      const std::uint64_t n = count();
      check(n <= static_cast<std::uint64_t>(end_ - at_) / sizeof(typename T::value_type), "truncated");
      value.resize(n);
      take(value.data(), n * sizeof(typename T::value_type));
    } else {
      value.clear();
      for (std::uint64_t n = count(); n > 0; --n) {
        typename T::value_type element{};
        get(element);
        value.push_back(std::move(element));
      }
    }
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

}  // namespace fgsim
