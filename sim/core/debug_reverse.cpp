// Reverse execution for the debugger: checkpoints of the whole board and
// deterministic re-execution from them. A moment is the cycle and
// instruction counts with the PC, which tell one state of the run from any
// other; re-running from a checkpoint with a temporary breakpoint at a
// moment's PC reaches that moment again, through the same stops.
#include <algorithm>

#include "base/state_archive.h"
#include "core/debug_session.h"

namespace fgsim {

namespace {

// A re-run that did not meet the history it re-runs: the reverse run stops there and says so.
struct HistoryMissed {
  std::string what;
};

std::string passed(const auto& end, const auto& now) {
  return "fgsim: the re-run did not meet the recorded history (cycle " + std::to_string(end.cycles) +
         ", instruction " + std::to_string(end.instructions) + ", PC " + hex(end.pc) + "): at cycle " +
         std::to_string(now.cycles) + ", instruction " + std::to_string(now.instructions) + ", PC " +
         hex(now.pc);
}

}  // namespace

DebugSession::Moment DebugSession::moment() const {
  const Execution& e = machine_.execution();
  return {e.time().cycles(), e.time().instructions(), e.cpu().reg(Reg::pc) & ~1u};
}

void DebugSession::checkpoint() {
  // A trace cannot go back, and a debugger's touch waiting to be lifted is no model's event.
  if (machine_.trace() != nullptr) return;
  const Moment now = moment();
  try {
    history_.insert_or_assign({now.instructions, now.cycles}, std::pair{now, machine_.snapshot()});
  } catch (const StateError&) {
    return;
  }
  while (history_.size() > kCheckpoints) history_.erase(history_.begin());
}

void DebugSession::restoreCheckpoint(const Snapshot& board) {
  machine_.restore(board);
  running_ = false;
  stop_.reset();
  rewind_.reset();
  undo_.reset();
}

StopReason DebugSession::runToStop(ResumeMode mode) {
  for (;;) {
    if (std::optional<StopReason> stop = resume(mode)) return *stop;
  }
}

bool DebugSession::replay(const Moment& end, const Hit& hit) {
  const bool userAtEnd = points_.breaksAt(end.pc);
  const auto user = [&](std::uint32_t pc) { return pc == end.pc ? userAtEnd : points_.breaksAt(pc); };
  points_.insertBreakpoint(end.pc);
  struct TemporaryBreakpoint {
    DebugPoints& points;
    std::uint32_t pc;
    ~TemporaryBreakpoint() { points.removeBreakpoint(pc); }
  } temporary{points_, end.pc};
  Moment now = moment();
  // A breakpoint where a resume starts is passed: where the history starts at one, it is hit there.
  if (now != end && user(now.pc) && hit(now, StopReason{StopReason::Kind::breakpoint}, true)) return true;
  while (now != end) {
    const StopReason stop = runToStop(ResumeMode::continueRun);
    now = moment();
    if (stop.kind == StopReason::Kind::fault || stop.kind == StopReason::Kind::exited)
      throw HistoryMissed{"fgsim: the re-run ended early: " + stop.description};
    if (end.before(now)) throw HistoryMissed{passed(end, now)};
    if (now == end) break;
    const bool byUser = stop.kind == StopReason::Kind::watchpoint ||
                        (stop.kind == StopReason::Kind::breakpoint && user(now.pc));
    if (hit(now, stop, byUser)) return true;
    if (stop.kind == StopReason::Kind::watchpoint) {
      // On past the access, as gdb steps over it: without the watchpoints for one instruction.
      const DebugPoints saved = points_;
      points_ = DebugPoints{};
      runToStop(ResumeMode::singleStep);
      points_ = saved;
      now = moment();
    }
  }
  return false;
}

std::string DebugSession::reverseMonitor(bool on) {
  recording_ = on;
  forgetHistory();
  if (!on) return "reverse execution off: no checkpoints\n";
  checkpoint();
  return "reverse execution on: a checkpoint at every stop resumed from, the newest 256 kept (about 190 KiB "
         "each)\n";
}

// Stops of a replay are told apart by their number: the same history with the
// same points stops at the same places in the same order.
std::optional<StopReason> DebugSession::reverse(ResumeMode mode) {
  const bool wasReplaying = std::exchange(replaying_, true);
  const DebugPoints points = points_;
  try {
    std::optional<StopReason> stop = mode == ResumeMode::reverseStep ? reverseStep() : reverseContinue();
    replaying_ = wasReplaying;
    return stop;
  } catch (const HistoryMissed& missed) {
    // Where the re-run is now is a state of the board, but not one of its history: that is dropped.
    points_ = points;
    replaying_ = wasReplaying;
    forgetHistory();
    return StopReason{StopReason::Kind::historyStart, 0, WatchKind::write, 0,
                      missed.what + "; the history is dropped, the board is where the re-run stopped"};
  }
}

std::optional<StopReason> DebugSession::reverseStep() {
  const Moment end = moment();
  auto from = history_.lower_bound({end.instructions, end.cycles});
  if (from == history_.begin()) return StopReason{StopReason::Kind::historyStart};
  --from;
  const Snapshot start = from->second.second;
  // The user's points play no part: only the temporary breakpoint stops the replays.
  const DebugPoints points = std::exchange(points_, DebugPoints{});
  // The last time the PC was where it is now comes closest; from there, single steps.
  restoreCheckpoint(start);
  std::size_t stops = 0;
  std::size_t closest = 0;
  replay(end, [&](const Moment& at, const StopReason&, bool) {
    ++stops;
    if (at.pc == end.pc) closest = stops;
    return false;
  });
  restoreCheckpoint(start);
  stops = 0;
  if (closest != 0) replay(end, [&](const Moment&, const StopReason&, bool) { return ++stops == closest; });
  const Snapshot near = machine_.snapshot();
  unsigned steps = 0;
  while (moment().before(end)) {
    runToStop(ResumeMode::singleStep);
    ++steps;
  }
  if (moment() != end) throw HistoryMissed{passed(end, moment())};
  restoreCheckpoint(near);
  for (unsigned n = 1; n < steps; ++n) runToStop(ResumeMode::singleStep);
  points_ = points;
  return StopReason{StopReason::Kind::stepped};
}

std::optional<StopReason> DebugSession::reverseContinue() {
  // A watchpoint stop's counts are not yet a moment a replay can find again.
  if (points_.anyWatchpoint()) {
    return StopReason{StopReason::Kind::historyStart, 0, WatchKind::write, 0,
                      "fgsim: reverse-continue stops at breakpoints only, not yet at watchpoints: delete the "
                      "watchpoints first (the board has not moved)"};
  }
  Moment windowEnd = moment();
  auto from = history_.lower_bound({windowEnd.instructions, windowEnd.cycles});
  // Window by window, the newest first: the last hit of a point before the window's end.
  while (from != history_.begin()) {
    --from;
    const Snapshot& start = from->second.second;
    restoreCheckpoint(start);
    std::size_t stops = 0;
    std::size_t last = 0;
    std::optional<StopReason> reason;
    replay(windowEnd, [&](const Moment&, const StopReason& stop, bool user) {
      ++stops;
      if (user) {
        last = stops;
        reason = stop;
      }
      return false;
    });
    if (last != 0) {
      restoreCheckpoint(start);
      stops = 0;
      replay(windowEnd, [&](const Moment&, const StopReason&, bool) { return ++stops == last; });
      return reason;
    }
    windowEnd = from->second.first;
  }
  if (history_.empty()) return StopReason{StopReason::Kind::historyStart};
  restoreCheckpoint(history_.begin()->second.second);
  return StopReason{StopReason::Kind::historyStart};
}

}  // namespace fgsim
