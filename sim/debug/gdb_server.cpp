/*
 * Carries one gdb session at a time over a loopback TCP socket and alternates between serving
 * packets and running the target. service() does one round: it polls, accepts or receives, then
 * runs one slice if the target is running. Packets pass from receive() through the decoder to
 * GdbCommands, and act() carries out the answer. running_ links the two halves: act() sets it, and
 * a stop or the session's end clears it. commands_ exists from the first accepted client on.
 */
#include "debug/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fgsim {

std::unique_ptr<GdbServer> GdbServer::listen(DebugTarget& target, std::uint16_t port, std::string& why) {
  const std::string where = "localhost:" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = "cannot open a socket for " + where + ": " + std::strerror(errno);
    return nullptr;
  }
  // A restarted fgsim may take the port back while the old connection lingers;
  // a port another program listens on still fails.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Binding to loopback keeps the port unreachable from other machines.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // getsockname() reads back the port actually bound, which matters for port 0, where the system
  // picks a free one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The message is built before close(), which could overwrite errno.
    why = "cannot listen on " + where + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<GdbServer>(new GdbServer(target, fd, ntohs(address.sin_port)));
}

GdbServer::GdbServer(DebugTarget& target, int listener, std::uint16_t port)
    : target_(target), listener_(listener), port_(port) {}

// Removing the points calls into the target, so the target must outlive the server.
GdbServer::~GdbServer() {
  if (client_ >= 0) {
    commands_->removeAllPoints();
    ::close(client_);
  }
  ::close(listener_);
}

std::optional<GdbServer::SessionEnd> GdbServer::service(int waitMs) {
  pollfd fds[2] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}};
  const int count = client_ >= 0 ? 2 : 1;
  // While the target runs, the poll only peeks, so that emulation is not held up; when halted it
  // waits up to waitMs, or without limit for -1. After EINTR the revents are still zero and the
  // round goes on.
  if (::poll(fds, count, running_ ? 0 : waitMs) < 0 && errno != EINTR) return std::nullopt;
  if (fds[0].revents & POLLIN) accept();
  // Hang-ups and errors go to receive() too, where recv() reports them and the session ends.
  if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (auto ended = receive()) return ended;
  }
  // A resume command received just above takes effect here in the same round. With no stop reason
  // the target stays running for the next one.
  if (running_) {
    if (auto stop = target_.resume(mode_)) {
      running_ = false;
      for (const std::string& packet : commands_->stopPackets(*stop)) {
        if (!send(packet)) return endSession(SessionEnd::disconnected);
      }
    }
  }
  return std::nullopt;
}

GdbServer::SessionEnd GdbServer::serveSession() {
  for (;;) {
    if (auto ended = service(-1)) return *ended;
  }
}

void GdbServer::accept() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (client_ >= 0) {
    ::close(fd);  // one debugger at a time
    return;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = fd;
  // Fresh commands, decoder and ack state keep a half-received packet or the last session's stop
  // from leaking into this one.
  commands_ = std::make_unique<GdbCommands>(target_);
  decoder_ = {};
  acks_ = true;
  running_ = false;
  lastSent_.clear();
}

// The framed packet stays in lastSent_ for a resend on a nack. send() may accept only part of it,
// hence the loop, and MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
bool GdbServer::send(const std::string& payload) {
  lastSent_ = rsp::framePacket(payload);
  std::size_t at = 0;
  while (at < lastSent_.size()) {
    const ssize_t n = ::send(client_, lastSent_.data() + at, lastSent_.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<GdbServer::SessionEnd> GdbServer::receive() {
  char buffer[4096];
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return std::nullopt;
  if (n <= 0) return endSession(SessionEnd::disconnected);
  std::vector<rsp::PacketDecoder::Event> events;
  // One read may hold several packets or part of one, so the decoder persists between calls.
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
  using Kind = rsp::PacketDecoder::Event::Kind;
  for (auto& event : events) {
    bool sent = true;
    switch (event.kind) {
      case Kind::packet:
        if (acks_) sent = ::send(client_, "+", 1, MSG_NOSIGNAL) == 1;
        // While the target runs gdb (all-stop) sends nothing but interrupts.
        if (sent && !running_) {
          // Once the session has ended the socket is closed, so the remaining events are dropped.
          if (auto ended = act(commands_->handle(event.payload))) return ended;
        }
        break;
      case Kind::badChecksum:
      case Kind::tooLong:
        if (acks_) sent = ::send(client_, "-", 1, MSG_NOSIGNAL) == 1;
        break;
      case Kind::nack:
        if (acks_ && !lastSent_.empty())
          sent = ::send(client_, lastSent_.data(), lastSent_.size(), MSG_NOSIGNAL) > 0;
        break;
      case Kind::interrupt:
        // Only a request: the stop reply follows when resume() returns `interrupted`.
        if (running_) target_.requestInterrupt();
        break;
      case Kind::ack:
        break;
    }
    if (!sent) return endSession(SessionEnd::disconnected);
  }
  return std::nullopt;
}

std::optional<GdbServer::SessionEnd> GdbServer::act(GdbCommands::Action action) {
  for (const std::string& packet : action.output) {
    if (!send(packet)) return endSession(SessionEnd::disconnected);
  }
  switch (action.kind) {
    case GdbCommands::Action::Kind::reply:
      if (!send(action.reply)) return endSession(SessionEnd::disconnected);
      // Acks end only after the reply is sent, since the OK itself still belongs to ack mode.
      if (action.startNoAck) acks_ = false;
      return std::nullopt;
    case GdbCommands::Action::Kind::resume:
      running_ = true;
      mode_ = action.mode;
      return std::nullopt;
    case GdbCommands::Action::Kind::detach:
      // The result is ignored because the session ends either way.
      send(action.reply);
      return endSession(SessionEnd::detached);
    case GdbCommands::Action::Kind::kill:
      return endSession(SessionEnd::killed);
  }
  return std::nullopt;
}

GdbServer::SessionEnd GdbServer::endSession(SessionEnd how) {
  // gdb removes its points before it detaches; a vanished gdb cannot.
  commands_->removeAllPoints();
  ::close(client_);
  // A negative client_ marks the server as free, so the destructor will not close the socket again
  // and the next connection is accepted.
  client_ = -1;
  running_ = false;
  return how;
}

}  // namespace fgsim
