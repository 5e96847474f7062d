// The time limit, the inactivity limit, the carrier watch and the re-opening
// of the caller's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/input.h"
#include "door/link_open.h"
#include "door/run.h"
#include "door/timewatch.h"
#include "dropfiles/dropfile.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::FakeLink;
using testing::MakeCallerWithAnHour;
using testing::MakeRemoteAnsiCaller;
using testing::TestDoor;
using testing::Visible;

// A fake line that counts how often the door closed and opened it, keeps
// what it was opened with, and can refuse to open or hide its driver.
class CountingLink : public FakeLink {
 public:
  bool LinkOpen(const LinkParams& params, int& word) override {
    ++opens;
    last_params = params;
    word_in = word;
    if (!opens_ok) {
      if (params.fossil) word = 0;
      return false;
    }
    FakeLink::LinkOpen(params, word);
    if (params.fossil && !driver_present) word = 0;
    return true;
  }
  void LinkClose() override {
    ++closes;
    FakeLink::LinkClose();
  }
  int opens = 0;
  int closes = 0;
  bool opens_ok = true;
  bool driver_present = true;
  std::optional<LinkParams> last_params;
  int word_in = -1;
};

// A remote caller at 10:00:00 with an hour left, whose line is a counting
// fake (TestDoor's own fake is replaced: use `link`, not t.link); the drop
// file is one that is never written back.
class TimeWatchTest : public ::testing::Test {
 protected:
  TimeWatchTest() {
    auto counting = std::make_unique<CountingLink>();
    link = counting.get();
    int word = 0;
    link->FakeLink::LinkOpen(LinkParams{}, word);
    t.door.link = std::move(counting);
    MakeCallerWithAnHour(t.door);
    t.door.state.BaudRate = "2400";
    t.door.state.ComPort = 2;
    t.clock->Set(10, 0, 0);
  }

  // Runs CheckTime with the last key `idle` seconds ago; true when the door
  // ended.
  bool CheckAfterIdle(Long idle) {
    Long last_key = SecondsOfDay(t.door) - idle;
    if (last_key < 0) last_key += 86400;
    return Ends([&] { CheckTime(t.door, last_key); });
  }
  template <typename F>
  bool Ends(F&& action) {
    try {
      action();
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
      return true;
    }
    return false;
  }
  DoorState& state() { return t.door.state; }

  TestDoor t;
  CountingLink* link;
  int exit_code = -1;
};

TEST_F(TimeWatchTest, KeyboardTimeout) {
  struct Case {
    Integer idle_limit;
    Long idle;
    const char* text;  // nullptr: the caller stays
  };
  const Case cases[] = {
      {240, 240, nullptr},
      {240, 241, "Keyboard timeout after 4.0 minutes . . ."},
      {150, 150, nullptr},
      {150, 151, "Keyboard timeout after 2.50 minutes . . ."},
      {30, 241, nullptr},  // below the minimum: 300 from now on
      {30, 301, "Keyboard timeout after 5.0 minutes . . ."},
  };
  for (const Case& c : cases) {
    state().IdleSeconds = c.idle_limit;
    link->open = true;  // DoorExit closed it in the case before
    link->TakeSent();
    const int slept_before = t.clock->slept;
    const bool ended = CheckAfterIdle(c.idle);
    EXPECT_EQ(ended, c.text != nullptr) << c.idle_limit << " " << c.idle;
    if (c.idle_limit < 60) {
      EXPECT_EQ(state().IdleSeconds, 300);
    }
    if (c.text == nullptr) continue;
    const std::string sent = link->TakeSent();
    EXPECT_NE(sent.find(std::string("\r\n\r\n")), std::string::npos) << Visible(sent);
    EXPECT_NE(sent.find(std::string(c.text) + "\x1b[0m\a\r\n"), std::string::npos) << Visible(sent);
    EXPECT_NE(sent.find("Thank you for using"), std::string::npos) << "DoorExit with Y";
    EXPECT_EQ(t.clock->slept - slept_before, 3);
    EXPECT_EQ(exit_code, 0);
  }
}

TEST_F(TimeWatchTest, InputIdleFor241SecondsTimesOut) {
  EXPECT_TRUE(Ends([&] { DoorInput(t.door, {.echo_fg = 15}); }));
  EXPECT_NE(link->sent.find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
  EXPECT_EQ(SecondsOfDay(t.door), 10 * 3600 + 241 + 3);
}

TEST_F(TimeWatchTest, TimeLeftBelowTwoEndsTheDoor) {
  struct Case {
    Integer time_left;
    bool ends;
  };
  for (const Case& c : {Case{3, false}, Case{2, false}, Case{1, true}, Case{0, true}}) {
    state().TimeLeft = c.time_left;
    link->open = true;
    link->TakeSent();
    EXPECT_EQ(CheckAfterIdle(0), c.ends) << c.time_left;
    const std::string sent = link->TakeSent();
    EXPECT_EQ(sent.find("Sorry, but your time has expired!\x1b[0m\a\r\n") != std::string::npos, c.ends)
        << Visible(sent);
  }
  EXPECT_EQ(t.clock->slept, 0) << "the door ends at once";
}

TEST_F(TimeWatchTest, ReopenWindows) {
  struct Case {
    Long idle;
    bool reopens;
  };
  const Case cases[] = {{0, false},    {49, false},  {50, true},   {55, true},
                        {56, false},   {109, false}, {110, true},  {115, true},
                        {116, false},  {200, false}};
  for (const Case& c : cases) {
    link->opens = link->closes = 0;
    t.clock->slept = 0;
    EXPECT_FALSE(CheckAfterIdle(c.idle)) << c.idle;
    EXPECT_EQ(link->closes, c.reopens ? 1 : 0) << c.idle;
    EXPECT_EQ(link->opens, c.reopens ? 1 : 0) << c.idle;
    EXPECT_EQ(t.clock->slept, c.reopens ? 2 : 0) << c.idle;
    EXPECT_EQ(state().Local, 0) << c.idle;
    EXPECT_TRUE(t.door.carrier_event_armed) << c.idle;
  }
}

TEST_F(TimeWatchTest, ReopenWindowAcrossMidnight) {
  t.clock->Set(0, 0, 20);
  Long last_key = 86400 - 10;  // 23:59:50
  CheckTime(t.door, last_key);
  EXPECT_EQ(link->opens, 0) << "30 s idle";
  last_key = 86400 - 32;  // 23:59:28
  CheckTime(t.door, last_key);
  EXPECT_EQ(link->opens, 1) << "52 s idle";
}

TEST_F(TimeWatchTest, TrueLocalDoorNeverReopens) {
  state().Local = 1;
  state().BaudRate = "LOCAL";
  for (Long idle : {50, 110}) {
    EXPECT_FALSE(CheckAfterIdle(idle));
    EXPECT_EQ(link->opens + link->closes, 0) << idle;
  }
}

TEST_F(TimeWatchTest, DoorThatWentLocalComesBackWhenTheCarrierIsThere) {
  state().CarrierWatch = 0;
  link->carrier = false;
  CarrierLost(t.door);
  EXPECT_EQ(state().Local, 1);
  EXPECT_EQ(state().CarrierDropped, 1);
  EXPECT_EQ(link->closes, 1);
  EXPECT_FALSE(link->open);

  // Still gone at the first window: stays local, the event stays unarmed.
  EXPECT_FALSE(CheckAfterIdle(50));
  EXPECT_EQ(link->opens, 1);
  EXPECT_EQ(state().Local, 1);
  EXPECT_FALSE(t.door.carrier_event_armed);
  EXPECT_FALSE(link->open);

  // Back by the second window: remote again, the event armed afresh.
  link->carrier = true;
  link->event = true;  // raised while the old line died
  EXPECT_FALSE(CheckAfterIdle(110));
  EXPECT_EQ(link->opens, 2);
  EXPECT_EQ(state().Local, 0);
  EXPECT_TRUE(t.door.carrier_event_armed);
  EXPECT_FALSE(link->event) << "the dead line's event must not end the new one";
  EXPECT_TRUE(link->open);
}

TEST_F(TimeWatchTest, ReopenWithoutCarrierEndsAWatchedDoor) {
  link->carrier = false;
  EXPECT_TRUE(CheckAfterIdle(50));
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(link->sent.find("Thank you"), std::string::npos) << "DoorExit with N: no farewell";
}

TEST_F(TimeWatchTest, ReopenThatCannotOpenTheLineCountsAsNoCarrier) {
  state().CarrierWatch = 0;
  link->opens_ok = false;
  EXPECT_FALSE(CheckAfterIdle(50));
  EXPECT_EQ(state().Local, 1);
  EXPECT_EQ(state().CarrierDropped, 1);
  EXPECT_FALSE(t.door.carrier_event_armed);
}

TEST_F(TimeWatchTest, ReopenInFossilModeWithoutDriverEndsTheDoor) {
  state().FossilMode = 1;
  link->driver_present = false;
  EXPECT_TRUE(CheckAfterIdle(50));
  EXPECT_EQ(state().FossilStatus, 0);
  EXPECT_EQ(t.door.screen.RowText(10).substr(24, 30), "Fossil driver not initialized!");
  EXPECT_EQ(t.door.screen.At(10, 25).attr, 0x8C) << "blinking 12 on 0";
  EXPECT_NE(link->sent.find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_EQ(t.clock->slept, 2 + 5);
}

TEST_F(TimeWatchTest, CarrierLostWhileWatchedEndsTheDoor) {
  for (Integer display : {kOn, Integer{0}}) {
    TestDoor fresh;
    MakeRemoteAnsiCaller(fresh.door);
    DoorState& s = fresh.door.state;
    s.CarrierWatch = 1;
    s.DisplayOn = display;
    s.DropType = kDropChainTxt;
    s.BbsName = "Harbor BBS";
    fresh.link->carrier = false;
    fresh.door.screen.Put(10, 20, Cell{'?', 0x07});
    EXPECT_THROW(CarrierLost(fresh.door), ProgramEnd);
    EXPECT_EQ(fresh.link->sent, "") << "nothing reaches the caller";
    EXPECT_EQ(s.CarrierDropped, 0);
    const std::string row = fresh.door.screen.RowText(10);
    if (display == kOn) {
      EXPECT_EQ(row.substr(19, 35), "Carrier lost ... Loading Harbor BBS");
      EXPECT_EQ(fresh.door.screen.At(10, 20).attr, 0x0C);
      EXPECT_EQ(fresh.door.screen.At(10, 36).attr, 0x0B);
      EXPECT_EQ(fresh.door.screen.At(10, 45).attr, 0x0B);
    } else {
      EXPECT_EQ(row.substr(19, 1), "?") << "the local screen is left alone";
      EXPECT_EQ(row.find("Carrier"), std::string::npos);
    }
  }
}

// A BBS's SIGTERM (or a hang-up's SIGHUP) in the middle of a pause: the
// pause stops within its second and the door leaves through its exit at
// the next polling point, with the drop file written back. A local door
// has no line to report the signal; it must end just the same.
TEST(EndSignalTest, PauseStopsAndTheDoorLeavesThroughItsExit) {
  const struct {
    const char* name;
    void (*pause)(Door&);
  } pauses[] = {
      {"WaitSeconds", [](Door& door) { WaitSeconds(door, 5); }},
      {"WaitSecondsOrKey", [](Door& door) { WaitSecondsOrKey(door, 5); }},
  };
  for (const auto& pause : pauses) {
    for (const bool local : {true, false}) {
      SCOPED_TRACE(std::string(pause.name) + (local ? ", a drop file that reads as local" : ", a remote caller"));
      testing::TempDir dir;
      testing::ScopedChdir cd(dir.path());
      testing::WriteFile("DOOR.SYS", "COM0:\r\n0\r\n");
      TestDoor t;
      MakeCallerWithAnHour(t.door);
      DoorState& s = t.door.state;
      s.DropType = kDropDoorSys;
      s.DropPath = "DOOR.SYS";
      s.ComName = "COM0:";
      s.DoorSysLine2 = "0";
      s.Local = local ? 1 : 0;
      s.BaudRate = local ? "LOCAL" : "2400";
      // The signal comes one second into the pause, and wakes a wait.
      t.door.end_signalled = [&t] { return t.clock->steady_ms >= 1000; };
      t.clock->wake_in_ms = [&t] { return t.clock->steady_ms < 1000 ? 1000 - t.clock->steady_ms : -1; };
      long long paused_ms = -1;
      int idles_in_pause = -1;
      bool input_returned = false;
      const int code = RunDoor(t.door, [&](Door& door) {
        pause.pause(door);
        paused_ms = t.clock->steady_ms;
        idles_in_pause = t.clock->idle_calls;
        DoorInput(door, {.max_length = 1, .auto_return = 1});
        input_returned = true;
      });
      EXPECT_EQ(code, 0);
      EXPECT_GE(paused_ms, 1000);
      EXPECT_LT(paused_ms, 2000) << "the pause stops within the second of the signal";
      EXPECT_EQ(t.clock->idle_calls, idles_in_pause) << "the input ends at its first pass";
      EXPECT_FALSE(input_returned);
      const std::string written = testing::ReadFile("DOOR.SYS");
      EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 30) << "written back: " << Visible(written);
    }
  }
}

TEST(OpenCallerLinkTest, MakesAndOpensTheLineAndArmsTheEvent) {
  struct Case {
    Integer fossil_mode;
    Integer irq;
    int word_in;  // what the line was handed
    Integer fossil_status;
  };
  for (const Case& c : {Case{0, 5, 5, 0}, Case{1, 5, 0, kFossilSignature}}) {
    TestDoor t;
    t.door.link.reset();
    CountingLink* made = nullptr;
    int made_for = 0;
    t.door.make_link = [&](int com_port) {
      made_for = com_port;
      auto link = std::make_unique<CountingLink>();
      made = link.get();
      return link;
    };
    t.door.state.ComPort = 3;
    t.door.state.FossilMode = c.fossil_mode;
    t.door.state.IrqNumber = c.irq;
    EXPECT_TRUE(OpenCallerLink(t.door));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made_for, 3);
    EXPECT_EQ(made->opens, 1);
    ASSERT_TRUE(made->last_params.has_value());
    EXPECT_EQ(made->last_params->com_port, 3);
    EXPECT_EQ(made->last_params->speed, 0);
    EXPECT_EQ(made->last_params->flow, 3);
    EXPECT_EQ(made->last_params->fossil, c.fossil_mode == 1);
    EXPECT_EQ(made->word_in, c.word_in);
    EXPECT_EQ(t.door.state.FossilStatus, c.fossil_status);
    EXPECT_TRUE(t.door.carrier_event_armed);

    // A second open keeps the line it has.
    EXPECT_TRUE(OpenCallerLink(t.door));
    EXPECT_EQ(made->opens, 2);
  }
}

// A caller holding the output with XOFF may keep a send waiting as long as
// the caller has time left by the clock, not by a status line that may be
// half a minute old.
TEST(OpenCallerLinkTest, HeldSendMayWaitWhileTheCallerHasTime) {
  TestDoor t;
  MakeCallerWithAnHour(t.door);
  auto link = std::make_unique<CountingLink>();
  CountingLink* line = link.get();
  t.door.link = std::move(link);
  ASSERT_TRUE(OpenCallerLink(t.door));
  ASSERT_TRUE(line->hold_watch);
  const struct {
    int minute;  // after 10:00, when the hour began
    bool may_wait;
  } cases[] = {{0, true}, {58, true}, {59, false}};
  for (const auto& c : cases) {
    t.clock->Set(10, c.minute, 30);
    EXPECT_EQ(line->hold_watch(), c.may_wait) << "10:" << c.minute;
    EXPECT_EQ(t.door.state.TimeLeft, 60 - c.minute);
  }
}

TEST(OpenCallerLinkTest, NoLineInDirectMode) {
  TestDoor t;
  t.door.link.reset();
  EXPECT_FALSE(OpenCallerLink(t.door));
  EXPECT_FALSE(t.door.carrier_event_armed);
}

}  // namespace
}  // namespace vestibar
