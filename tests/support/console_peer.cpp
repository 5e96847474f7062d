#include "support/console_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vestibar::testing {

ConsolePeer::ConsolePeer(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

ConsolePeer::~ConsolePeer() {
  if (fd_ >= 0) close(fd_);
}

void ConsolePeer::SendBytes(const std::string& bytes) {
  if (fd_ < 0) return;
  [[maybe_unused]] const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void ConsolePeer::Send(ConsoleMessage type, std::string_view body) {
  SendBytes(EncodeConsoleFrame(type, body));
}

void ConsolePeer::Take() {
  if (fd_ < 0 || closed) return;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      closed = true;
      break;
    }
    reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  while (auto frame = reader_.Next()) {
    if (frame->type == ConsoleMessage::kScreen && DecodeScreen(frame->body, screen)) ++screens;
    if (frame->type == ConsoleMessage::kInfo) info = DecodeConsoleInfo(frame->body);
    frames.push_back(std::move(*frame));
  }
  if (reader_.status() != ConsoleFrameReader::Status::kGood) spoilt = true;
}

bool ConsolePeer::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Take();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline || fd_ < 0 || closed) return done();
    pollfd watched{fd_, POLLIN, 0};
    poll(&watched, 1, 20);
    Take();
  }
  return true;
}

int ConsolePeer::Count(ConsoleMessage type) const {
  return static_cast<int>(
      std::count_if(frames.begin(), frames.end(), [type](const ConsoleFrame& f) { return f.type == type; }));
}

}  // namespace vestibar::testing
