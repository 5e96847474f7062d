// Leaving the door: the farewell, the write-back, the goodbye and its exit
// codes, and the local command-line mode.
#include <gtest/gtest.h>

#include "base/door_error.h"
#include "door/exit.h"
#include "door/run.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::MakeRemoteAnsiCaller;
using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

class ExitTest : public ::testing::Test {
 protected:
  ExitTest() : cd(dir.path()) {
    MakeRemoteAnsiCaller(t.door);
    DoorState& s = t.door.state;
    s.DoorName = "Quillmere";
    s.BbsName = "  The Inkwell ";
    s.FirstName = "Ada";
    s.DropType = kDropChainTxt;  // never written back
    s.MinutesUsed = 12;
    t.door.carrier_event_armed = true;
  }
  // Runs DoorExit inside RunDoor and returns RunDoor's result, the exit code the door would end
  // with; the tests show "y" or "Y" giving the farewell, "N" a silent end, and "g" or "G" the
  // goodbye with hang-up.
  int Exit(std::string_view choice) {
    return RunDoor(t.door, [choice](Door& door) { DoorExit(door, choice); });
  }
  TempDir dir;
  // Must stay declared after dir: members are built in declaration order, and the constructor
  // builds cd from dir's path, so relative names such as DOOR.SYS and VESTIB.ERR land in the
  // temporary folder.
  ScopedChdir cd;
  TestDoor t;
};

TEST_F(ExitTest, FarewellForAnAnsiCaller) {
  EXPECT_EQ(Exit("y"), 0);
  const std::string sent = t.link->sent;
  EXPECT_NE(sent.find("Thank you for using \x1b[0m\x1b[1;31;40mQuillmere"), std::string::npos);
  EXPECT_NE(sent.find("Please wait while \x1b[0m\x1b[1;35;40mThe Inkwell\x1b[0m"), std::string::npos)
      << "the BBS name is trimmed";
  EXPECT_EQ(t.link->dtr_changes, "") << "no hang-up";
  EXPECT_FALSE(t.link->open) << "the line is released";
}

TEST_F(ExitTest, FarewellIndentForPlainCallers) {
  struct Case {
    std::string door_name;
    std::size_t indent;
  };
  // Names of 9 and 7 letters get the same 26-space indent, while a 70-letter name drops to a
  // single space.
  const Case cases[] = {{"Quillmere", 26}, {"Quillme", 26}, {std::string(70, 'Q'), 1}};
  for (const Case& c : cases) {
    TestDoor fresh;
    MakeRemoteAnsiCaller(fresh.door);
    fresh.door.state.AnsiOk = 0;
    fresh.door.state.DoorName = c.door_name;
    RunDoor(fresh.door, [](Door& door) { DoorExit(door, "Y"); });
    const std::string& sent = fresh.link->sent;
    const std::size_t at = sent.find("Thank you");
    ASSERT_NE(at, std::string::npos);
    // Starting indent + 2 bytes before "Thank you" takes in the CR LF that opens the line; for
    // Quillmere that is 28 bytes, CR LF and then exactly 26 spaces, so a longer or shorter indent
    // fails.
    EXPECT_EQ(sent.substr(at - c.indent - 2, c.indent + 2), "\r\n" + std::string(c.indent, ' ')) << c.door_name;
  }
}

TEST_F(ExitTest, GoodbyeHangsUpWithItsExitCode) {
  struct Case {
    DropKind kind;
    const char* drop_file;
    int code;
  };
  // CHAIN.TXT and GTUSER.BBS drops end the goodbye with 62, CALLINFO.BBS and USERINFO.DAT with 1.
  for (const Case& c : {Case{kDropChainTxt, "CHAIN.TXT", 62}, Case{kDropGtUser, "GTUSER.BBS", 62},
                        Case{kDropCallInfo, "CALLINFO.BBS", 1}, Case{kDropUserInfo, "USERINFO.DAT", 1}}) {
    TestDoor fresh;
    MakeRemoteAnsiCaller(fresh.door);
    fresh.door.state.DropType = c.kind;
    fresh.door.state.DropPath = c.drop_file;
    fresh.door.state.FirstName = "Ada";
    fresh.door.state.MinutesUsed = 12;
    EXPECT_EQ(RunDoor(fresh.door, [](Door& door) { DoorExit(door, "g"); }), c.code) << c.kind;
    EXPECT_EQ(fresh.door.state.GoodbyeExit, 1);
    EXPECT_EQ(fresh.link->dtr_changes, "01") << "DTR down, then up again";
    const std::string& sent = fresh.link->sent;
    EXPECT_NE(sent.find("Minutes Used: 12"), std::string::npos);
    EXPECT_NE(sent.find("Thanks for calling, Ada!"), std::string::npos);
    // The modem hang-up command must be the very last thing sent, after the thanks.
    EXPECT_EQ(sent.substr(sent.size() - 6), "ATH1\r\n");
    EXPECT_EQ(sent.find("Thank you for using"), std::string::npos) << "no farewell on a goodbye";
  }
}

// A socket or stdio caller has no modem listening: the hang-up command would
// only land on their screen.
TEST_F(ExitTest, GoodbyeWithoutAModemSendsNoModemCommand) {
  MakeRemoteAnsiCaller(t.door);
  t.link->modem = false;
  t.door.state.DropType = kDropChainTxt;
  t.door.state.DropPath = "CHAIN.TXT";
  t.door.state.FirstName = "Ada";
  EXPECT_EQ(Exit("G"), 62);
  EXPECT_EQ(t.link->dtr_changes, "01") << "the hang-up itself still happens";
  EXPECT_TRUE(t.link->sent.ends_with("Thanks for calling, Ada!\x1b[0m\r\n")) << t.link->sent;
  EXPECT_EQ(t.link->sent.find("ATH"), std::string::npos);
}

TEST_F(ExitTest, QuietExitWritesBackWithoutFarewell) {
  WriteFile("DOOR.SYS", "COM1:\r\n2400\r\n");
  t.door.state.DropType = kDropDoorSys;
  t.door.state.DropPath = "DOOR.SYS";
  t.door.state.ComName = "COM1:";
  t.door.state.DoorSysLine2 = "2400";
  t.door.state.TimeLeft = 48;
  EXPECT_EQ(Exit("N"), 0);
  EXPECT_EQ(t.link->sent, "");
  const std::string written = ReadFile("DOOR.SYS");
  EXPECT_EQ(written.substr(0, 15), "COM1:\r\n2400\r\n0\r");
  EXPECT_NE(written.find("\r\n48\r\n"), std::string::npos) << "line 19 holds the time left";
}

TEST_F(ExitTest, LocalCommandLineWritesNothing) {
  t.door.arguments = {"QUILLM.CFG", "LOCAL"};
  t.door.state.Local = 1;
  t.door.state.DropType = kDropDoorSys;
  t.door.state.DropPath = "DOOR.SYS";
  EXPECT_EQ(Exit("Y"), 0);
  // With the LOCAL argument and Local set, DOOR.SYS is expected to be empty, as nothing is written
  // back.
  EXPECT_EQ(ReadFile("DOOR.SYS"), "");
  bool found = false;
  // Any row from 1 to 23 is accepted, so the test does not depend on where the screen left the
  // message.
  for (int row = 1; row <= 23; ++row)
    found |= t.door.screen.RowText(row).starts_with("Returning you to DOS");
  EXPECT_TRUE(found);
}

TEST_F(ExitTest, NoWriterShowsTheErrorAndGoesOn) {
  t.door.state.DropType = kDropNone;
  EXPECT_EQ(Exit("N"), 0);
  // Row 20 holds the 27-character message starting at column 20, and the fake clock's sleep of 4
  // is the pause before the door goes on.
  EXPECT_EQ(t.door.screen.RowText(20).substr(19, 27), "Error writing System File!!");
  EXPECT_EQ(t.clock->slept, 4);
}

TEST_F(ExitTest, PendingErrorIsLogged) {
  // The logged line prints the error number padded with spaces, then the line number as stored,
  // even when it is negative.
  t.door.pending_error = 57;
  t.door.pending_error_line = -3;
  Exit("N");
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  57  AT LINE -3  ON 03-15-1993 AT 10:00:00\r\n");
}

TEST_F(ExitTest, SetExitCodeWinsOverTheEnd) {
  EXPECT_EQ(RunDoor(t.door, [](Door& door) {
              SetExitCode(door, 9);
              DoorExit(door, "N");
            }),
            9);
  // A fresh door without a caller shows the code from SetExitCode surviving a DoorError thrown out
  // of the body, as well as a normal DoorExit, which alone would end with 0.
  TestDoor fresh;
  EXPECT_EQ(RunDoor(fresh.door, [](Door& door) {
              SetExitCode(door, 5);
              throw DoorError(61, 7, "disk full");
            }),
            5)
      << "the error trap ends with the chosen code too";
}

}  // namespace
}  // namespace vestibar
