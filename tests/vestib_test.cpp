// The door's clock routines and waits.
#include <gtest/gtest.h>

#include "base/door_clock.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::TestDoor;

TEST(ClockRoutinesTest, SecondsAndMinutesOfDay) {
  TestDoor t;
  struct Case {
    int h, m, s;
    Long seconds;
    Integer minutes;
  };
  // The last case works out as 10*3600 + 22*60 + 33 = 37353 seconds and 10*60 + 22 = 622 minutes,
  // so the seconds are dropped from the minute count.
  const Case cases[] = {{0, 0, 0, 0, 0}, {23, 59, 59, 86399, 1439}, {10, 22, 33, 37353, 622}};
  for (const Case& c : cases) {
    t.clock->Set(c.h, c.m, c.s);
    EXPECT_EQ(SecondsOfDay(t.door), c.seconds);
    EXPECT_EQ(MinuteOfDay(t.door), c.minutes);
  }
}

TEST(ClockRoutinesTest, ClockTexts) {
  TestDoor t;
  // Single-digit fields are zero-padded in both texts, and the date reads month, day, year.
  t.clock->now = ClockReading{1993, 1, 5, 9, 2, 3};
  EXPECT_EQ(DateText(t.door), "01-05-1993");
  EXPECT_EQ(TimeText(t.door), "09:02:03");
}

// Counts each screen presentation so the test can see how many the waits made.
class CountingConsole : public Console {
 public:
  void Present(const LocalScreen&) override { ++presented; }
  int presented = 0;
};

TEST(ClockRoutinesTest, WaitSecondsShowsTheScreenThenWaits) {
  TestDoor t;
  auto console = std::make_unique<CountingConsole>();
  CountingConsole* seen = console.get();
  t.door.console = std::move(console);
  // 23:59:58 plus a three-second wait gives 86401 seconds, which wraps to 1 past midnight.
  t.clock->Set(23, 59, 58);
  WaitSeconds(t.door, 0);
  EXPECT_EQ(t.clock->slept, 0);
  WaitSeconds(t.door, 3);
  EXPECT_EQ(t.clock->slept, 3);
  EXPECT_EQ(SecondsOfDay(t.door), 1) << "the wait ran across midnight";
  // Only one presentation came from both calls together.
  EXPECT_EQ(seen->presented, 1);
}

}  // namespace
}  // namespace vestibar

namespace vestibar {
namespace {

TEST(CarrierEventTest, TakenOnceAndOnlyWhenArmed) {
  testing::TestDoor t;
  t.link->carrier = false;
  // Losing the carrier during a send records an event that TakeCarrierEvent reports later.
  t.link->LinkSend("lost");  // the caller is gone mid-send
  EXPECT_FALSE(TakeCarrierEvent(t.door)) << "not armed yet: start-up has not opened the line";
  t.door.carrier_event_armed = true;
  EXPECT_TRUE(TakeCarrierEvent(t.door)) << "a loss seen before arming is not forgotten";
  EXPECT_FALSE(TakeCarrierEvent(t.door));
  // With no link, TakeCarrierEvent returns false.
  t.door.link.reset();
  EXPECT_FALSE(TakeCarrierEvent(t.door)) << "a local door has no line";
}

}  // namespace
}  // namespace vestibar
