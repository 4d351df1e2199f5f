// fgsim under gdb: the Machine as a debug target on a gdb server on
// localhost, its monitor commands those of the script mode.
#pragma once

#include <cstdint>
#include <memory>

#include "core/debug_session.h"
#include "core/machine.h"
#include "debug/gdb_server.h"

namespace fgsim {

class GdbFrontend {
 public:
  // Listens on localhost:`port` (0: a free port) and prints
  // "fgsim: gdb server on localhost:N". The board stays halted at the reset
  // vector until a debugger lets it run. std::runtime_error when the port cannot be had.
  GdbFrontend(Machine& machine, std::uint16_t port);

  std::uint16_t port() const { return server_->port(); }
  // --headless alone: serves debuggers until one session ends (detach, kill or a lost connection).
  void serveSession() { server_->serveSession(); }
  // For a real-time loop: answers the debugger and, while it lets the board
  // run, runs it in slices until emulated time `until`. Never waits. Halted
  // until the first debugger lets the board run; once a session has ended
  // and until the next debugger attaches, the board runs as without one.
  // True while the board runs.
  bool runUntil(Picos until);
  // The reset pin, as `monitor reset` does it.
  void reset() { session_.reset(); }

 private:
  Machine& machine_;
  DebugSession session_;
  std::unique_ptr<GdbServer> server_;
  bool sessionEnded_ = false;
};

}  // namespace fgsim
