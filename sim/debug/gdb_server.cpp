#include "debug/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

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

GdbServer::~GdbServer() {
  if (client_ >= 0) {
    commands_->removeAllPoints();
    ::close(client_);
  }
  for (const int fd : refused_) ::close(fd);
  ::close(listener_);
}

std::optional<GdbServer::SessionEnd> GdbServer::service(int waitMs) {
  std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
  if (client_ >= 0)
    fds.push_back({client_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0});
  for (const int fd : refused_) fds.push_back({fd, POLLIN, 0});
  // EINTR: a signal for the front end, which looks at it before the next turn.
  if (::poll(fds.data(), fds.size(), running_ ? 0 : waitMs) < 0) return std::nullopt;
  const std::size_t firstRefused = client_ >= 0 ? 2 : 1;
  for (std::size_t i = firstRefused; i < fds.size(); ++i) {
    if (fds[i].revents != 0) answerRefused(fds[i].fd);
  }
  // The debugger before the listener: a hang-up and a reconnect often come in the same turn.
  if (client_ >= 0) {
    if ((fds[1].revents & POLLOUT) && !flush()) return endSession(SessionEnd::disconnected);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (auto ended = receive()) return ended;
    }
  }
  if (fds[0].revents & POLLIN) accept();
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
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (client_ >= 0) {
    // Answered when it sends its first packet; the oldest refused first closed beyond a few.
    if (refused_.size() == kMaxRefused) {
      ::close(refused_.front());
      refused_.erase(refused_.begin());
    }
    refused_.push_back(fd);
    return;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  client_ = fd;
  commands_ = std::make_unique<GdbCommands>(target_);
  decoder_ = {};
  acks_ = true;
  running_ = false;
  lastSent_.clear();
  pending_.clear();
}

void GdbServer::answerRefused(int fd) {
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n > 0) {
    // gdb takes it as the answer to its first packet and shows the text; it
    // then closes, and so does the server (closing first would reset the
    // connection and lose the answer).
    static const std::string refusal =
        "+" + rsp::framePacket("E.fgsim: another debugger is attached (one at a time)");
    if (std::string_view(buffer, static_cast<std::size_t>(n)).find('$') == std::string_view::npos ||
        ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
      return;
  }
  ::close(fd);
  std::erase(refused_, fd);
}

bool GdbServer::send(const std::string& payload) {
  lastSent_ = rsp::framePacket(payload);
  return queue(lastSent_);
}

bool GdbServer::queue(std::string_view bytes) {
  pending_.append(bytes);
  return flush() && pending_.size() <= kMaxPending;
}

bool GdbServer::flush() {
  while (!pending_.empty()) {
    const ssize_t n = ::send(client_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // the rest when POLLOUT says so
    if (n <= 0) return false;
    pending_.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<GdbServer::SessionEnd> GdbServer::receive() {
  char buffer[4096];
  const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  if (n <= 0) return endSession(SessionEnd::disconnected);
  std::vector<rsp::PacketDecoder::Event> events;
  decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), events);
  using Kind = rsp::PacketDecoder::Event::Kind;
  for (auto& event : events) {
    bool sent = true;
    switch (event.kind) {
      case Kind::packet:
        if (acks_) sent = queue("+");
        // While the target runs gdb (all-stop) sends nothing but interrupts.
        if (sent && !running_) {
          if (auto ended = act(commands_->handle(event.payload))) return ended;
        }
        break;
      case Kind::badChecksum:
      case Kind::tooLong:
        if (acks_) sent = queue("-");
        break;
      case Kind::nack:
        if (acks_ && !lastSent_.empty()) sent = queue(lastSent_);
        break;
      case Kind::interrupt:
        // Halted: honoured at the next resume, as gdbserver does.
        target_.requestInterrupt();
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
  client_ = -1;
  running_ = false;
  pending_.clear();
  return how;
}

}  // namespace fgsim
