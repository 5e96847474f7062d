// Driving a link over real descriptors from a test: the caller's end of a
// socketpair or pty, bounded waits, and the runner's signal handling kept.
#pragma once

#include <signal.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "base/serial_link.h"

namespace vestibar::testing {

// Bounds every wait, so that a link losing bytes fails the test instead of
// hanging it. Nothing is measured against it.
inline constexpr int kSafetyMs = 5000;

// True once `fd` has something to read, false after kSafetyMs.
bool WaitReadable(int fd);
// True when the descriptor has nothing to read right now.
bool NothingWaiting(int fd);
// Takes `count` bytes from the link, waiting on its descriptor when it has none.
std::string ReceiveFromLink(SerialLink& link, std::size_t count);
// Reads what the caller's side receives, up to `count` bytes or end of file.
std::string ReceiveAtCaller(int fd, std::size_t count);
// Writes every byte from the caller's side; a failed write fails the test.
void SendAtCaller(int fd, std::string_view bytes);

// Gives the test runner back its own SIGHUP, SIGTERM and SIGPIPE handling
// after a test: an open link catches SIGTERM, and a runner that only sets a
// flag on SIGTERM could no longer be stopped by a timeout.
class SignalsRestored {
 public:
  SignalsRestored() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  ~SignalsRestored() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  SignalsRestored(const SignalsRestored&) = delete;
  SignalsRestored& operator=(const SignalsRestored&) = delete;

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGPIPE};
  struct sigaction saved_[std::size(kSignals)] = {};
};

}  // namespace vestibar::testing
