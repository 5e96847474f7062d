// The clock seam: local date and time, and sleeping whole seconds.
// A fake in tests jumps to any moment (midnight included) without sleeping.
#pragma once

#include <span>

namespace vestibar {

struct ClockReading {
  int year = 1993;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
  // Blocks for `seconds` whole seconds (a fake clock just moves on); a
  // signal that ends the door (SIGHUP, SIGTERM) ends it early.
  virtual void Sleep(int seconds) = 0;
  // Waits until one of `fds` has input or `max_ms` have passed; a signal
  // that ends the door ends it early too, however close before the wait
  // it came. The door's polling loop calls it after a pass that found
  // nothing to do, so that a waiting door sleeps instead of burning a core.
  virtual void Idle(std::span<const int> fds, int max_ms) = 0;
  // Milliseconds until Now() shows the next second (1 to 1000), so that a
  // wait for a moment of the clock ends right in its second.
  virtual int MsToNextSecond() = 0;
  // Milliseconds on a clock that only moves forward, for measuring short
  // spans (a probe's ceiling); its starting point means nothing.
  virtual long long SteadyMs() = 0;
};

}  // namespace vestibar
