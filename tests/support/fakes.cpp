#include "support/fakes.h"

#include <algorithm>
#include <cstdio>

namespace vestibar::testing {

bool FakeLink::LinkOpen(const LinkParams& params, int& word) {
  if (open_fails) return false;
  open = true;
  if (params.fossil) word = kFossilSignature;
  return true;
}

void FakeLink::LinkSend(std::string_view bytes) {
  ++send_calls;
  if (!open || !carrier) {
    event = true;
    return;
  }
  sent.append(bytes);
  if (on_send) on_send(bytes);
}

std::size_t FakeLink::LinkSendSome(std::string_view bytes) {
  if (!slow) return SerialLink::LinkSendSome(bytes);
  if (!open || !carrier) {
    event = true;
    return bytes.size();
  }
  const std::size_t n = std::min(bytes.size(), room);
  room -= n;
  if (n > 0) LinkSend(bytes.substr(0, n));
  return n;
}

void FakeLink::LinkAwaitRoom(int, int) {
  if (!slow) return;
  ++room_waits;
  room += room_per_wait;
  if (on_room_wait) on_room_wait();
}

int FakeLink::LinkRead() {
  if (incoming.empty()) return 0;
  int byte = incoming.front();
  incoming.pop_front();
  return byte;
}

int FakeLink::LinkReady() {
  if (open && !carrier) event = true;
  return incoming.empty() ? 0 : 1;
}

std::string FakeLink::TakeSent() {
  std::string out;
  out.swap(sent);
  return out;
}

void FakeClock::Advance(int seconds) {
  steady_ms += 1000LL * seconds;
  MoveTimeOfDay(seconds);
}

void FakeClock::MoveTimeOfDay(int seconds) {
  int total = now.hour * 3600 + now.minute * 60 + now.second + seconds;
  while (total >= 86400) {
    total -= 86400;
    ++now.day;  // good enough for tests: no test crosses a month end
  }
  now.hour = total / 3600;
  now.minute = total / 60 % 60;
  now.second = total % 60;
}

void FakeClock::Idle(std::span<const int>, int max_ms) {
  ++idle_calls;
  waits_ms.push_back(max_ms);
  if (wake_in_ms) {
    const long long wake = wake_in_ms();
    if (wake >= 0 && wake < max_ms) max_ms = static_cast<int>(wake);
  }
  pending_ms += max_ms;
  steady_ms += max_ms;
  MoveTimeOfDay(pending_ms / 1000);
  pending_ms %= 1000;
  if (on_idle) on_idle();
}

long long FakeClock::MsUntil(long second_of_day) const {
  const long now_seconds = now.hour * 3600L + now.minute * 60L + now.second;
  return std::max(0LL, (second_of_day - now_seconds) * 1000LL - pending_ms);
}

void FakeClock::Set(int hour, int minute, int second) {
  now.hour = hour;
  now.minute = minute;
  now.second = second;
}

std::string FakeKeyboard::ReadKey() {
  if (keys.empty()) return {};
  std::string key = keys.front();
  keys.pop_front();
  return key;
}

TestDoor::TestDoor()
    : door(std::make_unique<FakeClock>(ClockReading{1993, 3, 15, 10, 0, 0}),
           std::make_unique<HeadlessConsole>(), std::make_unique<FakeKeyboard>()) {
  auto fake_link = std::make_unique<FakeLink>();
  link = fake_link.get();
  door.link = std::move(fake_link);
  clock = static_cast<FakeClock*>(door.clock.get());
  keyboard = static_cast<FakeKeyboard*>(door.keyboard.get());
  int word = 0;
  link->LinkOpen(LinkParams{}, word);
}

void MakeRemoteAnsiCaller(Door& door) {
  DoorState& s = door.state;
  s.Local = 0;
  s.AnsiOk = kOn;
  s.Graphics = kOn;
  s.DisplayOn = kOn;
  s.CrLf = "\r\n";
  s.EscChar = "\x1b";
  s.SpaceChar = " ";
  s.BackSpaceChar = "\b";
  s.CursorRow = 1;
  s.CursorCol = 1;
}

void MakeCallerWithAnHour(Door& door) {
  MakeRemoteAnsiCaller(door);
  DoorState& s = door.state;
  s.TimeAllowed = 60;
  s.TimeLeft = 60;
  s.DoorStartMinute = 600;
  s.LogonMinute = 600;
  s.IdleSeconds = 240;
  s.CarrierWatch = 1;
  s.DropType = kDropChainTxt;
  s.BbsName = "Harbor BBS";
  s.DoorName = "Quillmere";
  door.carrier_event_armed = true;
}

std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace vestibar::testing
