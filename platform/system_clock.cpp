#include "platform/system_clock.h"

#include <poll.h>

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

namespace {

// Polls `watched` and the signal pipe for up to `max_ms`; true when a
// signal that ends the door woke it or had come before: once told to end,
// the door waits no more.
bool PollWithSignals(std::vector<pollfd>& watched, int max_ms) {
  if (HangupSignalled()) return true;
  const int wake_fd = HangupWakeFd();
  if (wake_fd >= 0) watched.push_back(pollfd{wake_fd, POLLIN, 0});
  // An interrupted wait just ends early; the caller looks again anyway.
  poll(watched.data(), watched.size(), max_ms);
  if (wake_fd >= 0 && watched.back().revents != 0) TakeHangupWakes();
  return HangupSignalled();
}

}  // namespace

void SystemClock::Sleep(int seconds) {
  if (seconds <= 0) return;
  // Only a signal that ends the door cuts the sleep short; others (a
  // resized console) let it run its course.
  const long long end = SteadyMs() + 1000LL * seconds;
  for (long long left = end - SteadyMs(); left > 0; left = end - SteadyMs()) {
    std::vector<pollfd> none;
    if (PollWithSignals(none, static_cast<int>(left))) return;
  }
}

void SystemClock::Idle(std::span<const int> fds, int max_ms) {
  std::vector<pollfd> watched;
  for (int fd : fds)
    if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
  PollWithSignals(watched, max_ms);
}

// Now() rounds to the nearest second, so its second turns over at the
// half second of the real clock. Rounded up: a wait that ends a moment
// early would only look at the old second once more.
int SystemClock::MsToNextSecond() {
  timespec precise{};
  clock_gettime(CLOCK_REALTIME, &precise);
  long long ns = 500'000'000LL - precise.tv_nsec;
  if (ns <= 0) ns += 1'000'000'000LL;
  return static_cast<int>((ns + 999'999) / 1'000'000);
}

long long SystemClock::SteadyMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace vestibar
