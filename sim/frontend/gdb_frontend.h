// fgsim under gdb: the Machine as a debug target on a gdb server on
// localhost, its monitor commands those of the script mode.
#pragma once

#include <cstdint>
#include <memory>

#include "core/debug_session.h"
#include "core/machine.h"
#include "debug/gdb_server.h"
#include "frontend/output_folder.h"
#include "frontend/script.h"

namespace fgsim {

struct GdbOptions {
  std::uint16_t port = 0;  // 0: a free port
  // After a session ends (detach, a lost connection) the server waits for the
  // next debugger while the board runs on; without it a headless run ends.
  bool keep = false;
  // The board runs from the start; a debugger attaches and detaches at any time (implies keep).
  bool run = false;
  // Where monitor commands may write their files (frontend/output_folder.h).
  std::string outputDir = ".";
  // The run's record of coverage and profile (--coverage, --profile), which
  // `monitor coverage|profile` use; null: one of the session's own at their first.
  RecordedRun* record = nullptr;
};

class GdbFrontend {
 public:
  // Listens on localhost and prints "fgsim: gdb server on localhost:N". The
  // board stays halted at the reset vector until a debugger lets it run,
  // unless `run`. std::runtime_error when the port cannot be had.
  GdbFrontend(Machine& machine, const GdbOptions& options);

  std::uint16_t port() const { return server_->port(); }

  enum class Turn {
    running,  // the board ran to `until` (or the debugger stopped it in this turn)
    halted,   // under the debugger, halted: emulated time stands still
    faulted,  // the firmware faulted while no debugger was attached (Machine::faultReport)
    ended,    // the session ended and nothing is to be served after it
  };
  // One turn of a front end's loop: answers the debugger and, while it lets
  // the board run, runs it in slices until emulated time `until`. Waits up to
  // `waitMs` for the debugger only while halted. Without a debugger attached
  // (before the first with `run`, after a session) the board runs as without
  // one. A session's end is `ended` when `endsRun` (a headless run without
  // keep), and for a kill.
  Turn runUntil(Picos until, int waitMs, bool endsRun);
  // The reset pin, as `monitor reset` does it.
  void reset() { session_.reset(); }

 private:
  Machine& machine_;
  OutputFolder outputs_;
  ScriptRunner::MonitorRecord record_;
  DebugSession session_;
  std::unique_ptr<GdbServer> server_;
  bool keep_;
  bool free_;  // no debugger has the board: it runs as without one
};

}  // namespace fgsim
