#include "base/door_clock.h"

#include <cstdio>

namespace vestibar {

Long SecondsOfDay(Door& door) {
  ClockReading now = door.clock->Now();
  return static_cast<Long>(now.hour * 3600 + now.minute * 60 + now.second);
}

Integer MinuteOfDay(Door& door) {
  ClockReading now = door.clock->Now();
  return static_cast<Integer>(now.hour * 60 + now.minute);
}

std::string DateText(Door& door) {
  ClockReading now = door.clock->Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month % 100, now.day % 100,
                now.year % 10000);
  return text;
}

std::string TimeText(Door& door) {
  ClockReading now = door.clock->Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  return text;
}

void WaitSeconds(Door& door, int seconds) {
  if (seconds <= 0) return;
  PresentLocalBeforeWait(door);
  // A second at a time: the clock's sleep ends early for a signal that ends
  // the door, and one that came just before a sleep began is seen here.
  for (int second = 0; second < seconds && !EndSignalled(door); ++second) door.clock->Sleep(1);
}

}  // namespace vestibar
