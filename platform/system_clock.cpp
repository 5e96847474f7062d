#include "platform/system_clock.h"

#include <poll.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/posix_link.h"

namespace vestibar {

// The local time to the nearest second.
ClockReading SystemClock::Now() {
  timespec precise{};
  clock_gettime(CLOCK_REALTIME, &precise);
  const std::time_t now = precise.tv_sec + (precise.tv_nsec >= 500'000'000 ? 1 : 0);
  std::tm local{};
  localtime_r(&now, &local);
  return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec};
}

void SystemClock::Sleep(int seconds) {
  if (seconds <= 0) return;
  timespec left{seconds, 0};
  // Only a signal that ends the door cuts the sleep short; others (a
  // resized console) let it run its course.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (HangupSignalled()) return;
  }
}

void SystemClock::Idle(std::span<const int> fds, int max_ms) {
  std::vector<pollfd> watched;
  for (int fd : fds)
    if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
  // An interrupted wait just ends early; the caller polls again anyway.
  poll(watched.data(), watched.size(), max_ms);
}

long long SystemClock::SteadyMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace vestibar
