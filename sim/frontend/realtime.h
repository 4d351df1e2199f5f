// Interactive runs: the SDL window (LCD, mouse = finger, keys = serial input)
// and/or the serial console on a pty or the terminal, paced to real time; or,
// headless under gdb, as fast as the host allows with the console on
// standard output and input.
#pragma once

#include <optional>
#include <string>

#include "core/machine.h"
#include "frontend/gdb_frontend.h"

namespace fgsim {

struct RealtimeOptions {
  bool window = true;  // false: console only (a pty, or standard output when headless)
  int scale = 2;
  bool pty = false;       // serial on a pseudo-terminal instead of stdout
  std::string ptyLink;    // non-empty: a symlink to the pty at this path while fgsim runs
  bool headless = false;  // no window, no pacing; needs `gdb`: a session's end ends the run unless kept
  std::optional<GdbOptions> gdb;  // a gdb server, opened once the window and the pty are up
  std::string record;        // non-empty: the session's inputs to this script (frontend/session_recorder.h)
  std::string recordOrigin;  // how its playback starts: the image and a --snapshot-in
};

// Runs until the window is closed, a signal (SIGINT, SIGTERM) or, headless,
// the debugger session's end. Returns the process exit code (0, or 3 when the
// firmware faulted with no debugger attached: the report on standard error).
int runRealtime(Machine& machine, const RealtimeOptions& options);
// The signal that ended the last runRealtime, 0 when something else did.
int endingSignal();

}  // namespace fgsim
