#include "support/link_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace vestibar::testing {

bool WaitReadable(int fd) {
  pollfd end{fd, POLLIN, 0};
  return poll(&end, 1, kSafetyMs) > 0;
}

bool NothingWaiting(int fd) {
  pollfd end{fd, POLLIN, 0};
  return poll(&end, 1, 0) == 0;
}

std::string ReceiveFromLink(SerialLink& link, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    if (link.LinkReady()) {
      got.push_back(static_cast<char>(link.LinkRead()));
      continue;
    }
    if (link.LinkNoCarrier()) break;
    // Looking at the carrier reads what has come in meanwhile into the
    // link; waiting on the descriptor then would wait for more.
    if (link.LinkReady()) continue;
    if (!WaitReadable(link.WaitFd())) break;
  }
  return got;
}

std::string ReceiveAtCaller(int fd, std::size_t count) {
  std::string got;
  char chunk[4096];
  while (got.size() < count && WaitReadable(fd)) {
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

void SendAtCaller(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vestibar::testing
