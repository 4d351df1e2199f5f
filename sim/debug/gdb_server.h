// A gdb remote-protocol server on 127.0.0.1 for one DebugTarget: one debugger
// at a time, the target halted unless the debugger lets it run. The socket is
// never waited on for writing: replies queue up to kMaxPending bytes, and a
// debugger that lets more pile up unread is cut off, so a stuck client never
// stops the board's front end (nor its signals).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_target.h"
#include "debug/gdb_commands.h"
#include "debug/rsp_packet.h"

namespace fgsim {

class GdbServer {
 public:
  // Listens on 127.0.0.1:port (0 = a free port the system picks). nullptr with
  // `why` filled (e.g. "cannot listen on localhost:3333: Address already in use").
  static std::unique_ptr<GdbServer> listen(DebugTarget& target, std::uint16_t port, std::string& why);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;

  // The most reply bytes a debugger may leave unread before it is cut off:
  // well above gdb's largest exchange (a PacketSize reply and its console output).
  static constexpr std::size_t kMaxPending = 1 << 20;

  std::uint16_t port() const { return port_; }
  bool attached() const { return client_ >= 0; }
  // True while the debugger has let the target run (continue or step not yet stopped).
  bool targetRunning() const { return running_; }

  enum class SessionEnd { detached, killed, disconnected };
  // One turn for a front end's loop: accepts a debugger, handles what it sent
  // and, while the target runs, resumes it for one slice. Waits up to `waitMs`
  // (-1: no limit) for the socket only while the target is halted, so a halted
  // board costs no host time. A second debugger is refused while one is
  // attached: it gets an error packet saying so, then is closed. An interrupt
  // byte that arrives while the target is halted is kept for the next resume
  // (gdb may be between its own stop and resume, e.g. a breakpoint's
  // condition). Returns how a session ended, when one ended in this turn.
  std::optional<SessionEnd> service(int waitMs);
  // Turns until a session ends: for a front end whose board runs only under the debugger.
  SessionEnd serveSession();

 private:
  GdbServer(DebugTarget& target, int listener, std::uint16_t port);
  void accept();
  // Queues a framed packet (or raw bytes); false when the connection broke or
  // the debugger left more than kMaxPending bytes unread.
  bool send(const std::string& payload);
  bool queue(std::string_view bytes);
  // A refused debugger sent something: its error answer, or its close.
  void answerRefused(int fd);
  bool flush();
  std::optional<SessionEnd> receive();
  std::optional<SessionEnd> act(GdbCommands::Action action);
  SessionEnd endSession(SessionEnd how);

  DebugTarget& target_;
  int listener_;
  std::uint16_t port_;
  int client_ = -1;
  std::unique_ptr<GdbCommands> commands_;
  rsp::PacketDecoder decoder_;
  bool acks_ = true;
  bool running_ = false;
  ResumeMode mode_ = ResumeMode::continueRun;
  std::string lastSent_;  // framed, for a resend after a negative ack
  std::string pending_;   // bytes the socket has not taken yet
  static constexpr std::size_t kMaxRefused = 4;
  std::vector<int> refused_;  // second debuggers, until they have read why
};

}  // namespace fgsim
