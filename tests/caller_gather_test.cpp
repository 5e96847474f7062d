// Gathered output for the caller: held while a CallerGather is open, sent
// in one piece at its end, at its size limit and before anything waits or
// closes the line, so that the caller never waits for bytes the door holds.
#include <gtest/gtest.h>

#include <string>

#include "base/door.h"
#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/exit.h"
#include "door/prompts.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::MakeCallerWithAnHour;
using testing::TestDoor;

TEST(CallerGatherTest, HeldUntilItsEndThenOneSend) {
  TestDoor t;
  MakeCallerWithAnHour(t.door);
  {
    CallerGather outer(t.door);
    SendToCaller(t.door, "one ");
    {
      CallerGather inner(t.door);
      SendToCaller(t.door, "two ");
    }
    SendToCaller(t.door, "three");
    EXPECT_EQ(t.link->send_calls, 0) << "an inner gather's end sends nothing";
  }
  EXPECT_EQ(t.link->send_calls, 1);
  EXPECT_EQ(t.link->sent, "one two three");
  SendToCaller(t.door, "!");
  EXPECT_EQ(t.link->send_calls, 2) << "outside a gather every send goes at once";
}

// Whatever waits sends what the gather holds first: a prompt's wait for the
// caller's key, and a timed wait.
TEST(CallerGatherTest, SentBeforeTheDoorWaits) {
  {
    SCOPED_TRACE("a key");
    TestDoor t;
    MakeCallerWithAnHour(t.door);
    std::string at_wait;
    t.clock->on_idle = [&] {
      at_wait = t.link->sent;
      t.link->incoming.push_back('\r');
    };
    CallerGather gather(t.door);
    SendToCaller(t.door, "page text");
    PressEnter(t.door);
    EXPECT_EQ(at_wait.substr(0, 9), "page text");
    EXPECT_NE(at_wait.find(") to Continue "), std::string::npos) << "the prompt goes in the same send";
  }
  {
    SCOPED_TRACE("time");
    TestDoor t;
    MakeCallerWithAnHour(t.door);
    CallerGather gather(t.door);
    SendToCaller(t.door, "note");
    WaitSeconds(t.door, 2);
    EXPECT_EQ(t.link->sent, "note");
  }
}

TEST(CallerGatherTest, SizeLimitSendsWithoutAWait) {
  TestDoor t;
  MakeCallerWithAnHour(t.door);
  CallerGather gather(t.door);
  const std::string line(1000, 'x');
  for (int n = 0; n < 100; ++n) SendToCaller(t.door, line);
  EXPECT_GE(t.link->sent.size(), kCallerGatherLimit - line.size());
  EXPECT_LE(t.door.caller_gathered.size(), kCallerGatherLimit);
  const std::string big(kCallerGatherLimit + 1, 'y');
  SendToCaller(t.door, big);
  EXPECT_EQ(t.link->sent.size(), 100 * line.size() + big.size()) << "held text first, then the large piece";
  EXPECT_TRUE(t.door.caller_gathered.empty());
}

// The door's exit closes the line; what the gather held goes out before.
TEST(CallerGatherTest, SentBeforeTheLineCloses) {
  TestDoor t;
  MakeCallerWithAnHour(t.door);
  CallerGather gather(t.door);
  SendToCaller(t.door, "last words");
  EXPECT_THROW(DoorExit(t.door, "N"), ProgramEnd);
  EXPECT_FALSE(t.link->open);
  EXPECT_EQ(t.link->sent.substr(0, 10), "last words");
}

}  // namespace
}  // namespace vestibar
