/*
 * Events wait in a map ordered by due time, then id; a second map gives cancel the due time it
 * needs to rebuild that key.
 */
#include "base/scheduler.h"

namespace fgsim {

Scheduler::EventId Scheduler::at(Picos when, Callback callback) {
  const EventId id = nextId_++;
  events_.emplace(Key{when, id}, std::move(callback));
  dueOf_.emplace(id, when);
  return id;
}

void Scheduler::cancel(EventId id) {
  const auto it = dueOf_.find(id);
  if (it == dueOf_.end()) return;
  events_.erase(Key{it->second, id});
  dueOf_.erase(it);
}

void Scheduler::fireDue(Picos until) {
  while (!events_.empty() && events_.begin()->first.first <= until) {
    // Unlinked from both maps before the call, so the callback may schedule events or cancel any
    // id, even its own.
    auto node = events_.extract(events_.begin());
    dueOf_.erase(node.key().second);
    // An overdue event leaves the clock where it is.
    if (node.key().first > now_) now_ = node.key().first;
    node.mapped()();
  }
}

}  // namespace fgsim
