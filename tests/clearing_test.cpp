// DoorCls, ClrSol and ClrEol on both screens.
#include <gtest/gtest.h>

#include "screen/clearing.h"
#include "screen/display.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::MakeRemoteAnsiCaller;
using testing::TestDoor;
using testing::Visible;

class ClearingTest : public ::testing::Test {
 protected:
  ClearingTest() {
    MakeRemoteAnsiCaller(t.door);
    for (int row = 1; row <= 23; ++row) Display(t.door, std::string(80, 'x'), {.fg = 7, .row = row, .col = 1});
    t.link->TakeSent();
  }
  std::string Sent() { return Visible(t.link->TakeSent()); }
  DoorState& state() { return t.door.state; }
  TestDoor t;
};

TEST_F(ClearingTest, DoorClsFoldsTheColour) {
  struct Case {
    int colour;
    const char* background;
  };
  const Case cases[] = {{0, "40m"}, {4, "41m"}, {12, "41m"}, {17, "44m"}, {31, "47m"},
                        {40, "40m"}, {-3, "40m"}};
  for (const Case& c : cases) {
    state().CursorRow = 9;
    DoorCls(t.door, c.colour);
    EXPECT_EQ(Sent(), Visible(std::string("\x1b[1;37;") + c.background + "\x1b[2J")) << c.colour;
    EXPECT_EQ(state().CursorRow, 1);
    EXPECT_EQ(state().CursorCol, 1);
  }
}

TEST_F(ClearingTest, DoorClsClearsTheLocalWindowInTheBackground) {
  DoorCls(t.door, 4);
  for (int row : {1, 12, 23}) {
    EXPECT_EQ(t.door.screen.RowText(row), std::string(80, ' ')) << row;
    EXPECT_EQ(t.door.screen.At(row, 40).attr & 0x70, 0x40) << row;
  }
  EXPECT_EQ(t.door.screen.At(24, 1).attr, 0x4E) << "the status rows are drawn again";
}

TEST_F(ClearingTest, DoorClsForAPlainCallerIsAFormFeed) {
  state().AnsiOk = 0;
  DoorCls(t.door, 0);
  EXPECT_EQ(Sent(), "\\x0C");
  EXPECT_EQ(t.door.screen.RowText(5), std::string(80, ' '));
}

TEST_F(ClearingTest, ClrSolSendsPositionBlanksAndPositionAgain) {
  ClrSol(t.door, 4, 79, 0);
  const std::string empty_display = "\x1b[4;1f\x1b[0;30;40m\x1b[0m";
  EXPECT_EQ(Sent(), Visible(empty_display + "\x1b[1;37;40m" + std::string(79, ' ') + empty_display));
  EXPECT_EQ(state().CursorRow, 4);
  EXPECT_EQ(state().CursorCol, 1);
  EXPECT_EQ(t.door.screen.RowText(4), std::string(79, ' ') + "x");
  EXPECT_EQ(t.door.screen.RowText(5), std::string(80, 'x')) << "the next row is untouched";
}

TEST_F(ClearingTest, ClrEolClearsFromTheColumn) {
  ClrEol(t.door, 6, 30, 1);
  const std::string at_30 = "\x1b[6;30f\x1b[0;30;40m\x1b[0m";
  EXPECT_EQ(Sent(), Visible(at_30 + "\x1b[1;37;44m\x1b[0K" + at_30));
  EXPECT_EQ(state().CursorCol, 30);
  EXPECT_EQ(t.door.screen.RowText(6), std::string(29, 'x') + std::string(51, ' '));
  EXPECT_EQ(t.door.screen.At(6, 30).attr, 0x1F);
}

TEST_F(ClearingTest, ClearingRow23DoesNotScrollTheLocalWindow) {
  ClrSol(t.door, 23, 80, 0);
  EXPECT_EQ(t.door.screen.RowText(22), std::string(80, 'x'));
  EXPECT_EQ(t.door.screen.RowText(23), std::string(80, ' '));
  ClrEol(t.door, 23, 1, 0);
  EXPECT_EQ(t.door.screen.RowText(1), std::string(80, 'x'));
}

TEST_F(ClearingTest, PlainCallersStillGetTheClearingSequence) {
  state().AnsiOk = 0;
  ClrEol(t.door, 2, 1, 0);
  EXPECT_EQ(Sent(), Visible("\x1b[1;37;40m\x1b[0K"));
}

TEST_F(ClearingTest, LocalModeKeepsTheCursor) {
  state().Local = 1;
  state().CursorRow = 9;
  state().CursorCol = 33;
  ClrSol(t.door, 4, 10, 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(state().CursorRow, 9);
  EXPECT_EQ(state().CursorCol, 33);
  EXPECT_EQ(t.door.screen.CursorRow(), 9);
  EXPECT_EQ(t.door.screen.CursorCol(), 33);
  EXPECT_EQ(t.door.screen.RowText(4), std::string(10, ' ') + std::string(70, 'x'));
}

TEST_F(ClearingTest, OutOfRangeDoesNothing) {
  const DoorState before = state();
  const struct {
    int row, col;
  } cases[] = {{24, 1}, {0, 5}, {5, 0}, {5, 81}, {-1, -1}};
  for (auto c : cases) {
    ClrSol(t.door, c.row, c.col, 0);
    ClrEol(t.door, c.row, c.col, 0);
  }
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(state() == before);
  EXPECT_EQ(t.door.screen.RowText(5), std::string(80, 'x'));
}

}  // namespace
}  // namespace vestibar
