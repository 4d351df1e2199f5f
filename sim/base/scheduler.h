// The one event scheduler of the virtual board. Models register what happens
// next (a timer time-out, the end of a UART frame, an ADC conversion); the CPU
// runs until the earliest event is due, then the scheduler fires it. Time
// jumps from event to event, so runs are deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/time.h"

namespace fgsim {

class Scheduler {
 public:
  using Callback = std::function<void()>;
  using EventId = std::uint64_t;

  // Current emulated time. Inside an event callback: the event's due time.
  Picos now() const { return now_; }

  // Runs `callback` once time reaches `when` (at once on the next run when `when` <= now()).
  // Events due at the same time fire in the order they were scheduled.
  EventId at(Picos when, Callback callback);
  EventId after(Picos delay, Callback callback) { return at(now_ + delay, std::move(callback)); }
  // Cancelling an event that already fired or was cancelled is harmless.
  void cancel(EventId id);

  // Due time of the earliest pending event, or kNever.
  Picos nextDue() const { return events_.empty() ? kNever : events_.begin()->first.first; }

  // Fires, in time order, every event due at or before `until` (including ones
  // scheduled by callbacks meanwhile), then sets now() to `until`.
  // Inline because the CPU calls it on every peripheral access, mostly with nothing due.
  void runUntil(Picos until) {
    if (nextDue() <= until) fireDue(until);
    advanceTo(until);
  }

  // Sets now() forward without firing anything; for the CPU, between events.
  void advanceTo(Picos t) {
    if (t > now_) now_ = t;
  }

  // ---- snapshots (base/state_archive.h) ----
  // When event `id` is due, or kNever once it fired or was cancelled.
  Picos dueOf(EventId id) const {
    const auto it = dueOf_.find(id);
    return it == dueOf_.end() ? kNever : it->second;
  }
  // The pending events, by id.
  std::set<EventId> pendingEvents() const;
  // Time, the id counter and the pending (due, id) pairs. Restoring drops
  // every event; each owner then re-creates its own with restoreEvent, and
  // restoredAll() throws StateError unless exactly the saved ones came back.
  template <typename Archive>
  void visitState(Archive& archive) {
    std::vector<Key> pending;
    if constexpr (!Archive::kRestoring)
      for (const auto& entry : events_) pending.push_back(entry.first);
    archive(now_, nextId_, pending);
    if constexpr (Archive::kRestoring) {
      events_.clear();
      dueOf_.clear();
      expected_ = std::set<Key>(pending.begin(), pending.end());
    }
  }
  void restoreEvent(EventId id, Picos when, Callback callback);
  void restoredAll() const;

 private:
  void fireDue(Picos until);

  using Key = std::pair<Picos, EventId>;  // due time, then scheduling order
  Picos now_ = 0;
  EventId nextId_ = 1;
  std::map<Key, Callback> events_;
  std::map<EventId, Picos> dueOf_;
  std::set<Key> expected_;  // the events a restore awaits from their owners
};

}  // namespace fgsim
