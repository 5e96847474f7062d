// Fakes for the door's seams: a link that records what the door sends and
// plays scripted caller bytes, a clock that jumps, a keyboard that plays keys.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/door.h"

namespace vestibar::testing {

class FakeLink : public SerialLink {
 public:
  bool LinkOpen(const LinkParams& params, int& word) override;
  void LinkClose() override { open = false; }
  void LinkSend(std::string_view bytes) override;
  // A slow line when `slow` is set: a send without waiting takes at most
  // `room` bytes, and each wait for room gives `room_per_wait` more.
  std::size_t LinkSendSome(std::string_view bytes) override;
  void LinkAwaitRoom(int also_fd, int max_ms) override;
  int LinkRead() override;
  int LinkReady() override;
  void LinkPurge() override { incoming.clear(); }
  int LinkNoCarrier() override { return open && !carrier ? 1 : 0; }
  void LinkSetDtr(int on) override { dtr_changes += on ? "1" : "0"; }
  bool LinkHasModem() const override { return modem; }
  bool CarrierEventRaised() const override { return event; }
  void ClearCarrierEvent() override { event = false; }
  int WaitFd() const override { return -1; }
  bool WaitSeesCarrierLoss() const override { return wait_sees_loss; }
  bool InputHeld() const override { return !incoming.empty(); }
  void SetHoldWatch(std::function<bool()> may_wait) override { hold_watch = std::move(may_wait); }

  // Takes and clears what the door has sent so far.
  std::string TakeSent();

  std::string sent;              // every byte the door sent
  std::deque<unsigned char> incoming;  // bytes the caller "types"
  bool open = false;
  bool open_fails = false;  // LinkOpen answers that the line cannot be opened
  bool carrier = true;
  bool modem = true;  // a serial line with a modem on it
  // A wait wakes when the caller goes; otherwise the door looks every second.
  bool wait_sees_loss = false;
  bool event = false;
  int send_calls = 0;
  std::string dtr_changes;
  std::function<void(std::string_view)> on_send;  // the caller's side reacting
  std::function<bool()> hold_watch;  // as the door last set it
  bool slow = false;
  std::size_t room = 0;
  std::size_t room_per_wait = 0;
  int room_waits = 0;
  std::function<void()> on_room_wait;  // the caller's side acting while the line is full
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(ClockReading start = {}) : now(start) {}
  ClockReading Now() override { return now; }
  void Sleep(int seconds) override { Advance(seconds); slept += seconds; }
  // Moves the clock on by the whole wait (or to `wake_in_ms`, when that
  // comes first), then lets the test act at that moment (type a key, drop
  // the carrier ...).
  void Idle(std::span<const int> fds, int max_ms) override;
  int MsToNextSecond() override { return 1000 - pending_ms; }
  // Every second and idle millisecond the clock has moved on (not Set).
  long long SteadyMs() override { return steady_ms; }
  // Milliseconds from now until the clock shows `second_of_day` (0 when
  // it does already or has passed it today).
  long long MsUntil(long second_of_day) const;
  // Moves the clock on, rolling over midnight into the next day.
  void Advance(int seconds);
  void Set(int hour, int minute, int second = 0);

  ClockReading now;
  long long steady_ms = 0;
  int slept = 0;
  int idle_calls = 0;
  int pending_ms = 0;  // part of a second the idle waits have used
  std::function<void()> on_idle;
  // When the test's caller or sysop acts next, in milliseconds from now (or
  // below 0 for not at all): a wait ends then, as a poll ends for a key.
  std::function<long long()> wake_in_ms;
  std::vector<int> waits_ms;  // every wait asked for, in order

 private:
  void MoveTimeOfDay(int seconds);
};

class FakeKeyboard : public Keyboard {
 public:
  std::string ReadKey() override;
  std::deque<std::string> keys;
};

// A door on fakes, the pointers kept for the test to drive and inspect.
struct TestDoor {
  TestDoor();
  Door door;
  FakeLink* link;
  FakeClock* clock;
  FakeKeyboard* keyboard;
};

// A remote ANSI caller with colour on, the state most screen tests start from.
void MakeRemoteAnsiCaller(Door& door);
// That caller at 10:00 with an hour left on a drop file that is never
// written back, the carrier watched: the state of the input and time tests.
void MakeCallerWithAnHour(Door& door);

// Escapes control bytes as \xNN so that a failing comparison is readable.
std::string Visible(std::string_view bytes);

}  // namespace vestibar::testing
