// Reverse execution for the debugger: checkpoints of the whole board and
// deterministic re-execution from them. A moment is the cycle and
// instruction counts with the PC, which tell one state of the run from any
// other. The run is the same however it is cut into stops (a stop inside a
// block resumes as if it had not been made), so a re-run from a checkpoint
// at full speed to a block start shortly before a moment, then single steps,
// lands on that moment exactly; the inputs given while debugging are applied
// again at the moments they were given.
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

bool endsTheProgram(const StopReason& stop) {
  return stop.kind == StopReason::Kind::fault || stop.kind == StopReason::Kind::exited;
}

// Single steps from a block start to the moment after it: more means the history was left.
constexpr std::uint64_t kMostSteps = 1'000'000;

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
    history_.insert_or_assign(now.key(), Checkpoint{now, machine_.snapshot(), nextInput_});
  } catch (const StateError&) {
    return;
  }
  while (history_.size() > kCheckpoints) history_.erase(history_.begin());
}

void DebugSession::periodicCheckpoint() {
  const Moment now = moment();
  auto newest = history_.upper_bound(now.key());
  if (newest != history_.begin()) {
    const Checkpoint& last = std::prev(newest)->second;
    const TimeBase& time = machine_.execution().time();
    if (last.at.cycles >= time.cyclesAt(time.now() - std::min(time.now(), kCheckpointInterval))) return;
  }
  checkpoint();
}

void DebugSession::forgetHistory() {
  history_.clear();
  inputs_.clear();
  nextInput_ = 0;
  near_.reset();
}

void DebugSession::restoreCheckpoint(const Checkpoint& checkpoint) {
  machine_.restore(checkpoint.board);
  nextInput_ = checkpoint.inputs;
  running_ = false;
  stop_.reset();
  rewind_.reset();
  undo_.reset();
}

const DebugSession::Checkpoint* DebugSession::checkpointBefore(const Moment& end) const {
  const Checkpoint* best = nullptr;
  auto from = history_.lower_bound(end.key());
  if (from != history_.begin()) best = &std::prev(from)->second;
  if (near_ && near_->at.before(end) && (best == nullptr || best->at.before(near_->at))) best = &*near_;
  return best;
}

StopReason DebugSession::runToStop(ResumeMode mode) {
  for (;;) {
    if (std::optional<StopReason> stop = resume(mode)) return *stop;
  }
}

void DebugSession::applyInputs() {
  while (nextInput_ < inputs_.size() && inputs_[nextInput_].at == moment()) {
    if (monitor_) monitor_(inputs_[nextInput_].command);
    ++nextInput_;
  }
}

// As a continue with the points in place: at full speed to `margin` cycles
// before `target`, then (landing) single steps to it exactly. A stop of the
// points before `target` is returned; without landing, the run ends at the
// first block start not before the target's cycle.
std::optional<StopReason> DebugSession::approach(const Moment& target, bool landing, std::uint64_t margin) {
  struct Limit {
    Picos& limit;
    ~Limit() { limit = kNever; }
  } limit{runLimit_};
  while (target.cycles > moment().cycles + margin) {
    // Again after every slice: a clock change on the way moves the time of that cycle.
    runLimit_ = machine_.execution().time().timeAt(target.cycles - margin);
    const std::optional<StopReason> stop = resume(ResumeMode::continueRun);
    if (!stop) continue;
    if (endsTheProgram(*stop)) throw HistoryMissed{"fgsim: the re-run ended early: " + stop->description};
    if (moment().before(target)) return stop;
    if (landing) throw HistoryMissed{passed(target, moment())};
    return std::nullopt;
  }
  runLimit_ = kNever;
  running_ = false;
  if (!landing) return std::nullopt;
  for (std::uint64_t steps = 0; moment().before(target); ++steps) {
    if (steps == kMostSteps) throw HistoryMissed{passed(target, moment())};
    const StopReason stop = runToStop(ResumeMode::singleStep);
    if (endsTheProgram(stop)) throw HistoryMissed{"fgsim: the re-run ended early: " + stop.description};
    if (stop.kind == StopReason::Kind::watchpoint) return stop;
    const Moment now = moment();
    if (now == target) break;
    if (!now.before(target)) throw HistoryMissed{passed(target, now)};
    // Where a continue would have stopped before the step's instruction ran.
    if (points_.breaksAt(now.pc)) return StopReason{StopReason::Kind::breakpoint};
  }
  if (moment() != target) throw HistoryMissed{passed(target, moment())};
  return std::nullopt;
}

// On to `end` along the history, each input given again where it was given.
std::optional<StopReason> DebugSession::replayTo(const Moment& end, bool exact, std::uint64_t margin) {
  for (;;) {
    applyInputs();
    const bool input = nextInput_ < inputs_.size() && inputs_[nextInput_].at.before(end);
    if (std::optional<StopReason> stop =
            input ? approach(inputs_[nextInput_].at, true, kApproach) : approach(end, exact, margin))
      return stop;
    if (!input) return std::nullopt;
  }
}

std::optional<StopReason> DebugSession::forwardToInput() {
  // Ctrl-C waits until then: the run to an input is one re-run.
  const bool wasReplaying = std::exchange(replaying_, true);
  struct Restore {
    bool& replaying;
    bool was;
    ~Restore() { replaying = was; }
  } restore{replaying_, wasReplaying};
  try {
    if (std::optional<StopReason> stop = approach(inputs_[nextInput_].at, true, kApproach)) return stop;
  } catch (const HistoryMissed&) {
    // The history ahead is not this run's (cannot happen while runs are deterministic):
    // it is dropped, the run goes on from where the re-run stopped.
    inputs_.resize(nextInput_);
    history_.erase(history_.upper_bound(moment().key()), history_.end());
    near_.reset();
    return std::nullopt;
  }
  // The input was given at a stop: where a breakpoint made it, the run stops there again first.
  if (points_.breaksAt(moment().pc)) return StopReason{StopReason::Kind::breakpoint};
  applyInputs();
  checkpoint();
  // The next resume goes on from the input's moment, as the user's did.
  return std::nullopt;
}

std::optional<StopReason> DebugSession::stepOverWatchpoint() {
  // On past the access, as gdb steps over it: the watchpoints pass that instruction's accesses.
  passWatch_ = true;
  const StopReason stop = runToStop(ResumeMode::singleStep);
  passWatch_ = false;
  if (endsTheProgram(stop)) throw HistoryMissed{"fgsim: the re-run ended early: " + stop.description};
  return std::nullopt;
}

MonitorAnswer DebugSession::recordInput(const std::string& command) {
  const Moment now = moment();
  // The future after now was made without this input: it is not this run's any more.
  inputs_.resize(nextInput_);
  history_.erase(history_.upper_bound(now.key()), history_.end());
  near_.reset();
  MonitorAnswer answer =
      monitor_ ? monitor_(command) : MonitorAnswer{"unknown monitor command '" + command + "'\n", false};
  if (!answer.ok) return answer;
  inputs_.push_back({now, command});
  nextInput_ = inputs_.size();
  checkpoint();
  return answer;
}

std::string DebugSession::reverseMonitor(bool on) {
  recording_ = on;
  forgetHistory();
  if (!on) return "reverse execution off: no checkpoints\n";
  checkpoint();
  return "reverse execution on: a checkpoint every 100 ms of emulated time, the newest 256 kept (about 190 "
         "KiB "
         "each, 48 MiB), the inputs given from here on recorded\n";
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
  const Checkpoint* from = checkpointBefore(end);
  if (from == nullptr) return StopReason{StopReason::Kind::historyStart};
  const Checkpoint start = *from;
  // The user's points play no part: a step back is one instruction back.
  const DebugPoints points = std::exchange(points_, DebugPoints{});
  // At full speed to a block start shortly before now, then single steps to now; from
  // there again, one step less. Where the block start came too late, from further back.
  for (std::uint64_t margin = kApproach;; margin *= 16) {
    restoreCheckpoint(start);
    replayTo(end, false, margin);
    const Checkpoint near{moment(), machine_.snapshot(), nextInput_};
    std::uint64_t steps = 0;
    while (moment().before(end)) {
      if (steps == kMostSteps) throw HistoryMissed{passed(end, moment())};
      applyInputs();
      runToStop(ResumeMode::singleStep);
      ++steps;
    }
    if (moment() != end) {
      if (near.at == start.at) throw HistoryMissed{passed(end, moment())};
      continue;
    }
    if (steps == 0) {
      if (near.at == start.at) throw HistoryMissed{"fgsim: no instruction between the checkpoint and now"};
      continue;
    }
    restoreCheckpoint(near);
    for (std::uint64_t n = 1; n < steps; ++n) {
      applyInputs();
      runToStop(ResumeMode::singleStep);
    }
    near_ = near;
    points_ = points;
    return StopReason{StopReason::Kind::stepped};
  }
}

std::optional<StopReason> DebugSession::reverseContinue() {
  Moment windowEnd = moment();
  auto from = history_.lower_bound(windowEnd.key());
  // Window by window, the newest first: the last stop of a point before the window's end.
  while (from != history_.begin()) {
    --from;
    const Checkpoint start = from->second;
    const auto scan = [&](auto&& hit) {
      restoreCheckpoint(start);
      // A breakpoint where a resume starts is passed: where the window starts at one, it is hit there.
      if (moment() != windowEnd && points_.breaksAt(moment().pc) &&
          hit(StopReason{StopReason::Kind::breakpoint}))
        return;
      while (std::optional<StopReason> stop = replayTo(windowEnd, false)) {
        if (hit(*stop)) return;
        if (stop->kind == StopReason::Kind::watchpoint) stepOverWatchpoint();
      }
    };
    std::size_t stops = 0;
    std::optional<StopReason> last;
    scan([&](const StopReason& stop) {
      ++stops;
      last = stop;
      return false;
    });
    if (last) {
      const std::size_t wanted = stops;
      stops = 0;
      scan([&](const StopReason&) { return ++stops == wanted; });
      // Reported after the access, as gdb's mirror of a forward watchpoint stop: it steps
      // back over the accessing instruction itself and shows the state before it.
      if (last->kind == StopReason::Kind::watchpoint) stepOverWatchpoint();
      return last;
    }
    windowEnd = start.at;
  }
  if (history_.empty()) return StopReason{StopReason::Kind::historyStart};
  restoreCheckpoint(history_.begin()->second);
  const Moment oldest = moment();
  return StopReason{StopReason::Kind::historyStart, 0, WatchKind::write, 0,
                    "fgsim: back at the oldest checkpoint (cycle " + std::to_string(oldest.cycles) +
                        ", instruction " + std::to_string(oldest.instructions) +
                        "): there is no history before it"};
}

}  // namespace fgsim
