// The sysop's status rows and the time bookkeeping behind them.
#include <gtest/gtest.h>

#include "screen/statusline.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::TestDoor;

// An 80-column row of blanks with texts placed at 1-based columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : parts) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  return row;
}

class StatusLineTest : public ::testing::Test {
 protected:
  StatusLineTest() {
    DoorState& s = t.door.state;
    s.DisplayOn = kOn;
    s.Node = 7;
    s.BaudRate = "14400";
    s.ErrorCorrected = 1;
    s.UserName = "John Doe";
    s.DoorName = "Quillmere";
    s.DoorVersion = "1.2";
    s.LogonTime = "09:45";
    s.LogonMinute = 9 * 60 + 45;
    s.DoorStartMinute = 10 * 60;
    s.TimeAllowed = 60;
    s.AnsiOk = kOn;
    s.UserDate = "03-15-93";
    s.SecurityLevel = 110;
    s.TimesOn = 12345;
    s.Uploads = 3;
    s.Downloads = 14;
    s.DropType = kDropDoorSys;
    s.CursorRow = 5;
    s.CursorCol = 9;
    t.clock->Set(10, 7, 30);
  }
  std::string RowText(int row) { return t.door.screen.RowText(row); }
  TestDoor t;
};

TEST_F(StatusLineTest, RemoteCaller) {
  StatusLine(t.door);
  EXPECT_EQ(RowText(24), Row({{1, "7 (14400E) John Doe"}, {33, "Quillmere1.2"}, {71, " 22"}, {75, "09:45"}}));
  EXPECT_EQ(RowText(25), Row({{1, "G"}, {3, "(03-15-93)"}, {15, "Sec(0)=110"},
                              {27, "Times On=12,345  Up:Dn=3:14"}, {60, "HOME=Help"}, {71, " 53"},
                              {75, "10:07"}}));
  EXPECT_EQ(t.door.screen.At(24, 1).attr, 0x4E);
  EXPECT_EQ(t.door.screen.At(24, 2).attr, 0x4E);
  EXPECT_EQ(t.door.screen.At(24, 3).attr, 0x70);
  EXPECT_EQ(t.door.screen.At(25, 80).attr, 0x70);
  EXPECT_EQ(t.door.state.MinutesUsed, 22);
  EXPECT_EQ(t.door.state.MinutesInDoor, 7);
  EXPECT_EQ(t.door.state.TimeLeft, 53);
  // Back in the text area, cursor where the door left it.
  EXPECT_EQ(t.door.screen.WindowBottom(), 23);
  EXPECT_TRUE(t.door.screen.CursorVisible());
  EXPECT_EQ(t.door.screen.CursorRow(), 5);
  EXPECT_EQ(t.door.screen.CursorCol(), 9);
  EXPECT_EQ(t.link->sent, "") << "nothing reaches the caller";
}

TEST_F(StatusLineTest, LocalCallerOnAPcboardNode) {
  DoorState& s = t.door.state;
  s.Local = 1;
  s.BaudRate = "LOCAL";
  s.UserName = "SysOp";
  s.Node = 12;
  s.AnsiOk = 0;
  s.TimesOn = 5;
  s.DropType = kDropPcbSys;
  s.PcbExitFlag = "X";
  s.TimeAllowed = 999;
  s.TimeAdjust = -5;
  s.LogonMinute = 10 * 60 - 1000;  // logged on long ago: four digits of minutes used
  StatusLine(t.door);
  EXPECT_EQ(RowText(24), Row({{1, "12(LOCAL) SysOp"}, {33, "Quillmere1.2"}, {70, "1007"}, {74, "X"}, {75, "09:45"}}))
      << "no E for a local caller, no blank after a two-digit node";
  EXPECT_EQ(t.door.screen.At(24, 74).attr, 0xF0) << "the exit flag blinks";
  EXPECT_EQ(RowText(25), Row({{1, "A"}, {3, "(03-15-93)"}, {15, "Sec(0)=110"},
                              {27, "Times On= 5   Up:Dn=3:14"}, {60, "HOME=Help"}, {70, " 997"},
                              {75, "10:07"}}));
}

TEST_F(StatusLineTest, LongNamesPushTheTitleRight) {
  t.door.state.UserName = std::string(40, 'N');
  StatusLine(t.door);
  // "7 (14400E) " is 11 columns, the name ends at column 51; the cursor stands at 52 and the title two further on.
  EXPECT_EQ(RowText(24).substr(53, 12), "Quillmere1.2");
}

TEST_F(StatusLineTest, TimesOnPictures) {
  const std::pair<int, std::string> cases[] = {
      {0, " 0 "}, {9, " 9 "}, {10, "10"}, {999, "999"}, {1000, "1,000"}, {9999, "9,999"}, {32767, "32,767"}};
  for (const auto& [times, text] : cases) {
    t.door.state.TimesOn = static_cast<Integer>(times);
    StatusLine(t.door);
    EXPECT_EQ(RowText(25).substr(26, 9 + text.size() + 2), "Times On=" + text + "  ") << times;
  }
}

TEST_F(StatusLineTest, TimeBookkeepingAcrossMidnight) {
  DoorState& s = t.door.state;
  s.DoorStartMinute = 23 * 60 + 58;
  s.LogonMinute = 23 * 60 + 50;
  s.TimeAllowed = 10;
  t.clock->Set(0, 3);
  StatusLine(t.door);
  EXPECT_EQ(s.MinutesInDoor, 5);
  EXPECT_EQ(s.MinutesUsed, 13);
  EXPECT_EQ(s.TimeLeft, 5);

  // A door started after midnight for a caller who logged on before it.
  s.DoorStartMinute = 1;
  StatusLine(t.door);
  EXPECT_EQ(s.MinutesUsed, 3 + 1440 - (23 * 60 + 50));

  s.TimeAdjust = 20;
  StatusLine(t.door);
  EXPECT_EQ(s.TimeLeft, 0) << "never below zero";
}

TEST_F(StatusLineTest, DisplayOffStillKeepsTime) {
  t.door.state.DisplayOn = 0;
  StatusLine(t.door);
  EXPECT_EQ(t.door.state.TimeLeft, 53);
  EXPECT_EQ(RowText(24), std::string(80, ' '));
}

TEST_F(StatusLineTest, KeyHelpTogglesTheLegend) {
  DoorState& s = t.door.state;
  s.PrintToggle = kOn;
  s.AlarmToggle = kOn;
  KeyHelp(t.door);
  EXPECT_EQ(s.HelpShown, 1);
  EXPECT_EQ(RowText(24), Row({{1, "7  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level"}}));
  EXPECT_EQ(RowText(25), Row({{1, "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"}}));

  KeyHelp(t.door);
  EXPECT_EQ(s.HelpShown, 0);
  EXPECT_EQ(RowText(25).substr(59, 9), "HOME=Help");

  s.DropType = kDropUsersSys;
  KeyHelp(t.door);
  EXPECT_EQ(RowText(24).substr(0, 40), "7 ALT-N = NEXT   ALT-X = DOS    \x18 = Time");
}

}  // namespace
}  // namespace vestibar
