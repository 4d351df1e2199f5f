/*
 * Keeps pending callbacks in events_, ordered by due time and then id, with dueOf_ as the index
 * from id to due time; an event enters and leaves both maps together, or cancelling and snapshots
 * would go wrong.
 */
#include "base/scheduler.h"

#include "base/state_archive.h"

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
    // Taken out of both maps before the call, so the callback may schedule or cancel events
    // itself, and cancelling its own id does nothing.
    auto node = events_.extract(events_.begin());
    dueOf_.erase(node.key().second);
    if (node.key().first > now_) now_ = node.key().first;
    node.mapped()();
  }
}

std::set<Scheduler::EventId> Scheduler::pendingEvents() const {
  std::set<EventId> ids;
  for (const auto& entry : dueOf_) ids.insert(entry.first);
  return ids;
}

void Scheduler::restoreEvent(EventId id, Picos when, Callback callback) {
  // Erasing the pair from expected_ makes a second restore of the same event throw too.
  if (id >= nextId_ || expected_.erase(Key{when, id}) == 0)
    throw StateError("snapshot damaged: event " + std::to_string(id) + " was not pending");
  events_.emplace(Key{when, id}, std::move(callback));
  dueOf_.emplace(id, when);
}

void Scheduler::restoredAll() const {
  if (!expected_.empty())
    throw StateError("snapshot damaged: event " + std::to_string(expected_.begin()->second) +
                     " has no owner to re-create it");
}

}  // namespace fgsim
