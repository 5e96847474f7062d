#include "door/timewatch.h"

#include <algorithm>
#include <string>

#include "base/door_clock.h"
#include "door/exit.h"
#include "door/link_open.h"
#include "screen/attributes.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

constexpr Long kSecondsPerDay = 86400;

// Seconds from `since` to now on the clock of the day, across midnight.
Long SecondsSince(Door& door, Long since) {
  Long span = SecondsOfDay(door) - since;
  if (span < 0) span += kSecondsPerDay;
  return span;
}

// "Keyboard timeout after 4.0 minutes . . .": whole minutes with the blank
// a positive number is printed with, then hundredths of a minute.
std::string TimeoutText(Integer idle_limit) {
  return "Keyboard timeout after " + std::to_string(idle_limit / 60) + "." +
         std::to_string(idle_limit % 60 * 100 / 60) + " minutes . . .";
}

// The caller walked away: tell them and end the door.
[[noreturn]] void KeyboardTimeout(Door& door) {
  NewLines(door, 2);
  Display(door, TimeoutText(door.state.IdleSeconds),
          {.fg = 12, .beep = 1, .newline = 1, .centre = 1});
  WaitSeconds(door, 3);
  DoorExit(door, "Y");
}

// The caller's minutes are used up.
[[noreturn]] void TimeExpired(Door& door) {
  NewLines(door, 1);
  Display(door, "Sorry, but your time has expired!",
          {.fg = 12, .beep = 1, .newline = 1, .centre = 1});
  DoorExit(door, "Y");
}

// About one and about two minutes without a key: the moments at which the
// line is closed and opened again, which brings back a caller whose modem
// recovered.
struct ReopenWindow {
  Long first, last;  // seconds of idleness, both included
};
constexpr ReopenWindow kReopenWindows[] = {{50, 55}, {110, 115}};

bool InReopenWindow(Long idle) {
  for (const ReopenWindow& window : kReopenWindows)
    if (idle >= window.first && idle <= window.last) return true;
  return false;
}

// A door started local (speed "LOCAL") has no line to re-open; one that
// went local through a lost carrier still has.
bool TrueLocalDoor(const DoorState& s) { return s.Local == 1 && s.BaudRate == "LOCAL"; }

// Tells the sysop, on the local screen alone, that the door is going.
void ShowCarrierLostLocally(Door& door) {
  DoorCls(door, 0);
  LocalScreen& screen = door.screen;
  screen.MoveCursor(10, 20);
  screen.SetAttr(PackAttr(12, 0));
  screen.Write("Carrier lost ...");
  screen.SetAttr(PackAttr(11, 0));
  screen.Write(" Loading " + door.state.BbsName + "\r\n");
}

}  // namespace

void CheckTime(Door& door, Long& last_key_seconds) {
  DoorState& s = door.state;
  if (last_key_seconds < 1) last_key_seconds = SecondsOfDay(door);
  const Long idle = SecondsSince(door, last_key_seconds);
  if (s.IdleSeconds < 60) s.IdleSeconds = 300;

  if (idle > s.IdleSeconds) KeyboardTimeout(door);
  if (s.TimeLeft < kMinutesLeftToStay) TimeExpired(door);

  door.screen.MoveCursor(s.CursorRow, s.CursorCol);
  if (InReopenWindow(idle) && !TrueLocalDoor(s)) ReopenLink(door);
}

Long SecondsUntilTimeCheckDue(Door& door, Long last_key_seconds) {
  const DoorState& s = door.state;
  // CheckTime takes a last key below 1 (midnight, or none yet) as now.
  if (last_key_seconds < 1) last_key_seconds = SecondsOfDay(door);
  const Long idle = SecondsSince(door, last_key_seconds);
  const Long idle_limit = s.IdleSeconds < 60 ? 300 : s.IdleSeconds;
  // The time-out comes once idle exceeds the limit.
  Long due = std::max<Long>(idle_limit + 1 - idle, 0);
  if (!TrueLocalDoor(s)) {
    if (InReopenWindow(idle)) return 0;
    for (const ReopenWindow& window : kReopenWindows)
      if (idle < window.first) due = std::min(due, window.first - idle);
  }
  return due;
}

int CapWaitForCarrierLook(const Door& door, int wait_ms) {
  constexpr int kCarrierLookMs = 1000;
  const bool blind = door.state.Local == 0 && door.link && !door.link->WaitSeesCarrierLoss();
  return blind ? std::min(wait_ms, kCarrierLookMs) : wait_ms;
}

void CarrierLost(Door& door) {
  DoorState& s = door.state;
  if (s.CarrierWatch == 0) {
    // The application watches the carrier itself: go on locally and let
    // the re-open windows try to bring the caller back.
    s.CarrierDropped = 1;
    s.Local = 1;
    FlushCaller(door);
    if (door.link) door.link->LinkSuspend();
    return;
  }
  if (s.DisplayOn == kOn) ShowCarrierLostLocally(door);
  DoorExit(door, "N");
}

void EndIfSignalled(Door& door) {
  if (!EndSignalled(door)) return;
  if (door.state.Local == 0 && door.link) CarrierLost(door);
  // Local, or a door that watches the carrier itself: a signal to end is
  // no lost carrier to go on from.
  DoorExit(door, "N");
}

void ReopenLink(Door& door) {
  door.carrier_event_armed = false;
  FlushCaller(door);
  if (door.link) door.link->LinkSuspend();
  WaitSeconds(door, 2);
  const bool opened = OpenCallerLink(door);
  if (opened && door.link->LinkNoCarrier() == 0) {
    door.state.Local = 0;
    return;
  }
  // The event stays unarmed until a re-open finds the carrier again.
  door.carrier_event_armed = false;
  CarrierLost(door);
}

void EndIfTimeIsUp(Door& door) {
  UpdateTimeFields(door);
  if (door.state.TimeLeft < 2) TimeExpired(door);
}

}  // namespace vestibar
