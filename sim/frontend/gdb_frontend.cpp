/*
 * Joins the machine, its debug session and the gdb server: the constructor opens the server, and
 * runUntil then gives it turns or, after a session has ended, runs the board directly.
 */
#include "frontend/gdb_frontend.h"

#include <cstdio>
#include <stdexcept>

#include "frontend/script.h"

namespace fgsim {

GdbFrontend::GdbFrontend(Machine& machine, std::uint16_t port)
    : machine_(machine), session_(machine, [&machine](const std::string& command) {
        return ScriptRunner::monitor(machine, command);
      }) {
  std::string why;
  server_ = GdbServer::listen(session_, port, why);
  if (!server_) throw std::runtime_error(why);
  std::printf("fgsim: gdb server on localhost:%u\n", static_cast<unsigned>(server_->port()));
  std::fflush(stdout);
}

bool GdbFrontend::runUntil(Picos until) {
  // Stays set once a session has ended; a later debugger takes precedence through attached()
  // below.
  if (server_->service(0)) sessionEnded_ = true;
  if (server_->attached()) {
    while (server_->targetRunning() && machine_.now() < until) server_->service(0);
    return server_->targetRunning();
  }
  if (!sessionEnded_) return false;
  // Detached: the program goes on, as on the chip.
  session_.release();
  machine_.runUntil(until);
  return true;
}

}  // namespace fgsim
