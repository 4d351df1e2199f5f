// Interactive runs paced to real time: the SDL window (LCD, mouse = finger,
// keys = serial input) and/or the serial console on a pty or the terminal.
#pragma once

#include "core/machine.h"

namespace fgsim {

class GdbFrontend;

struct RealtimeOptions {
  bool window = true;  // false: console only (needs `pty`)
  int scale = 2;
  bool pty = false;            // serial on a pseudo-terminal instead of stdout
  GdbFrontend* gdb = nullptr;  // the board runs only as this debugger lets it
};

// Runs until the window is closed or, without a window, until interrupted.
// Returns the process exit code (3 when the firmware faulted).
int runRealtime(Machine& machine, const RealtimeOptions& options);

}  // namespace fgsim
