#include "frontend/gdb_frontend.h"

#include <cstdio>
#include <stdexcept>

#include "frontend/script.h"

namespace fgsim {

GdbFrontend::GdbFrontend(Machine& machine, const GdbOptions& options)
    : machine_(machine),
      outputs_(options.outputDir),
      record_{options.record, nullptr},
      session_(machine,
               [this](const std::string& command) {
                 return ScriptRunner::monitor(machine_, outputs_, command, &record_);
               }),
      keep_(options.keep || options.run),
      free_(options.run) {
  std::string why;
  server_ = GdbServer::listen(session_, options.port, why);
  if (!server_) throw std::runtime_error(why);
  std::printf("fgsim: gdb server on localhost:%u\n", static_cast<unsigned>(server_->port()));
  std::fflush(stdout);
}

GdbFrontend::Turn GdbFrontend::runUntil(Picos until, int waitMs, bool endsRun) {
  if (free_) {
    server_->service(0);  // accepts a debugger, which finds the board halted where it was
    if (!server_->attached()) return machine_.runUntil(until) ? Turn::running : Turn::faulted;
    free_ = false;
  }
  // Ahead of `until` (a resume runs a whole slice): the front end sleeps it off first.
  if (server_->targetRunning() && machine_.now() >= until) return Turn::running;
  do {
    if (auto ended = server_->service(server_->targetRunning() ? 0 : waitMs)) {
      if (*ended == GdbServer::SessionEnd::killed || (endsRun && !keep_)) return Turn::ended;
      // Detached or gone: the program goes on, as on the chip.
      session_.release();
      free_ = true;
      return Turn::running;
    }
  } while (server_->targetRunning() && machine_.now() < until);
  return server_->targetRunning() ? Turn::running : Turn::halted;
}

}  // namespace fgsim
