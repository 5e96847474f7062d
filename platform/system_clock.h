// The real clock: the machine's local time, and real sleeping.
#pragma once

#include "base/clock.h"

namespace vestibar {

class SystemClock : public Clock {
 public:
  ClockReading Now() override;
  void Sleep(int seconds) override;
  void Idle(std::span<const int> fds, int max_ms) override;
  int MsToNextSecond() override;
  long long SteadyMs() override;
};

}  // namespace vestibar
