// USERINFO.DAT: read over the DOOR.SYS of its directory, and written back
// alone at exit.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "door/exit.h"
#include "door/run.h"
#include "door/vestib.h"
#include "dropfiles/getsys.h"
#include "dropfiles/putsys.h"
#include "dropfiles/userinfo.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::JoinLines;
using testing::Lines;
using testing::ReadFile;
using testing::SplitCrLf;
using testing::TempDir;
using testing::TestDoor;
using testing::WithLine;
using testing::WriteFile;

const Lines kFixture = {
    "Ada Lovelace", "9600", "London", "N",  "Y",   "14:30 03-15-93", "03-15-93",
    "45",           "ANSI", "3",      "25", "C:\\BBS\\", "100",      "Y",
    "Ada",          "N",    "70000",  "12", "02/20/93",
};

// The DOOR.SYS of tests/data beside a USERINFO.DAT, both in the test's own
// directory.
class UserInfoTest : public testing::DropFileTest {
 protected:
  // The DOOR.SYS text is loaded once, and ReadFresh rewrites it before each read, so every case
  // starts over the same DOOR.SYS.
  UserInfoTest() { door_sys_ = testing::DataFile("doorsys/DOOR.SYS"); }

  // Reads both files into a fresh door as start-up does: DOOR.SYS first.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    WriteFile(dir_.Path("DOOR.SYS"), door_sys_);
    ReadFreshWith(ReadDropFile, "USERINFO.DAT", lines, end);
  }
  // What WriteUserInfo left on disk, line by line.
  Lines Written() { return WrittenWith(WriteUserInfo); }

  std::string door_sys_;
};

TEST_F(UserInfoTest, RoundTripOverDoorSys) {
  ReadFresh(kFixture);
  const DoorState& s = state();
  EXPECT_EQ(s.DropType, kDropUserInfo);
  // Reading DOOR.SYS first sets the drop path to that file; the reader has to restore the
  // USERINFO.DAT path, or the write at exit would go to the wrong file.
  EXPECT_EQ(s.DropPath, dir_.Path("USERINFO.DAT")) << "the path is put back after DOOR.SYS";
  EXPECT_EQ(s.DropPathSave, dir_.Path("USERINFO.DAT"));
  // What USERINFO.DAT gives replaces DOOR.SYS's value ...
  EXPECT_EQ(s.UserName, "Ada Lovelace");
  EXPECT_EQ(s.BaudRate, "9600");
  EXPECT_EQ(s.CallInfoLine27, "London");
  EXPECT_EQ(s.DoorSysLine39, "N");
  EXPECT_EQ(s.ErrorCorrected, kYes);
  EXPECT_EQ(s.CallInfoLine11, "14:30 03-15-93");
  EXPECT_EQ(s.LogonTime, "14:30");
  EXPECT_EQ(s.LogonMinute, 870);
  EXPECT_EQ(s.CallInfoLine10, "03-15-93");
  EXPECT_EQ(s.TimeAllowed, 45);
  EXPECT_EQ(s.UserInfoLine9, "ANSI");
  EXPECT_EQ(s.UserInfoLine10, 3);
  EXPECT_EQ(s.UserInfoLine11, 25);
  EXPECT_EQ(s.UserInfoLine12, "C:\\BBS\\");
  EXPECT_EQ(s.UserInfoLine13, 100);
  EXPECT_EQ(s.CallInfoLine36, "Y");
  EXPECT_EQ(s.DoorSysLine36, "Ada");
  EXPECT_EQ(s.UserInfoLine16, "N");
  EXPECT_EQ(s.UserInfoLine17, 70000);
  EXPECT_EQ(s.UserInfoLine18, 12);
  EXPECT_EQ(s.DoorSysLine43, "02/20/93");
  // ... and the rest is DOOR.SYS's.
  EXPECT_EQ(s.ComName, "COM1:");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.Node, 1);
  EXPECT_EQ(s.SecurityLevel, 110);
  EXPECT_EQ(s.DoorSysLine12, "217 555-1212");
  EXPECT_EQ(s.UserDate, "03-15-93");

  state().TimeLeft = 33;
  EXPECT_TRUE(WriteDropFile(t_.door));
  EXPECT_EQ(SplitCrLf(ReadFile(dir_.Path("USERINFO.DAT"))), WithLine(kFixture, 8, "33"));
  EXPECT_EQ(ReadFile(dir_.Path("DOOR.SYS")), door_sys_) << "DOOR.SYS is never written for this kind";
}

TEST_F(UserInfoTest, LinesWithTheirOwnRules) {
  struct Case {
    int line;
    const char* text;
    const char* logon;
    Integer minute;
    Integer corrected;
    const char* written;
  } cases[] = {
      {6, "14:30 03-15-93", "14:30", 870, kYes, "14:30 03-15-93"},
      {6, "9:05", "9:05", 545, kYes, "9:05"},
      {6, "7:5  PM", "7:5", 420, kYes, "7:5  PM"},
      {6, "", "", 0, kYes, ""},
      {5, "N", "14:30", 870, 0, "N"},
      {5, "y", "14:30", 870, 0, "N"},
      {19, "  02/20/93  ", "14:30", 870, kYes, "02/20/93"},
      {10, "40000", "14:30", 870, kYes, "40000"},  // too large: the BBS's number goes back
  };
  for (const Case& c : cases) {
    ReadFresh(WithLine(kFixture, c.line, c.text));
    const std::string what = "line " + std::to_string(c.line) + " " + c.text;
    EXPECT_EQ(state().LogonTime, c.logon) << what;
    EXPECT_EQ(state().LogonMinute, c.minute) << what;
    EXPECT_EQ(state().ErrorCorrected, c.corrected) << what;
    EXPECT_EQ(Written()[static_cast<std::size_t>(c.line - 1)], c.written) << what;
  }
}

TEST_F(UserInfoTest, ShortFileEmptiesWhatItWouldHaveGiven) {
  ReadFresh({"Ada Lovelace", "9600"});
  EXPECT_EQ(state().UserName, "Ada Lovelace");
  EXPECT_EQ(state().DoorSysLine36, "") << "DOOR.SYS's line 36 gave way to a missing line 15";
  EXPECT_EQ(state().TimeAllowed, 0);
  state().TimeLeft = 0;
  Lines expected(19);
  expected[0] = "Ada Lovelace";
  expected[1] = "9600";
  expected[4] = "N";
  expected[7] = "0";
  for (int line : {10, 11, 13, 17, 18}) expected[static_cast<std::size_t>(line - 1)] = "0";
  EXPECT_EQ(Written(), expected);

  // The LF-ended read is taken first and compared with the CR LF one read afterwards into a fresh
  // door.
  ReadFresh(kFixture, "\n");
  const DoorState lf = state();
  ReadFresh(kFixture);
  EXPECT_TRUE(state() == lf) << "LF alone ends a line as CR LF does";
}

// With DOOR.SYS naming no port, USERINFO.DAT's speed still makes the door
// remote: the link is asked for port 0.
TEST_F(UserInfoTest, DoorSysComZeroWithASpeedStaysRemote) {
  // The first five characters of the DOOR.SYS text are its port name, which this replaces with
  // "COM0:".
  door_sys_.replace(0, 5, "COM0:");
  WriteFile(dir_.Path("DOOR.SYS"), door_sys_);
  WriteFile(dir_.Path("USERINFO.DAT"), JoinLines(WithLine(kFixture, 2, "2400")));
  // The configuration file's first line names USERINFO.DAT as the drop file, and it is passed to
  // the door as its only argument.
  WriteFile("QUILLM.CFG", "USERINFO.DAT\r\nBBS\r\nA\r\nB\r\n");
  // With no link in place, DoorStart has to build one through make_link, which records the port it
  // was asked for.
  t_.door.link.reset();
  int opened_port = -1;
  t_.door.make_link = [&](int com_port) {
    opened_port = com_port;
    return std::make_unique<testing::FakeLink>();
  };
  t_.door.arguments = {"QUILLM.CFG"};
  bool returned = false;
  RunDoor(t_.door, [&](Door& door) {
    DoorStart(door);
    returned = true;
  });
  ASSERT_TRUE(returned);
  EXPECT_EQ(state().BaudRate, "2400");
  EXPECT_EQ(state().ComPort, 0);
  EXPECT_EQ(state().Local, 0);
  EXPECT_EQ(opened_port, 0);
}

TEST_F(UserInfoTest, GoodbyeWritesYToLineSixteen) {
  struct Case {
    const char* choice;
    int exit_code;
    const char* line16;
  } cases[] = {{"G", 1, "Y"}, {"N", 0, "N"}, {"Y", 0, "N"}};
  for (const Case& c : cases) {
    TestDoor fresh;
    WriteFile(dir_.Path("DOOR.SYS"), door_sys_);
    WriteFile(dir_.Path("USERINFO.DAT"), JoinLines(kFixture));
    fresh.door.state.DropPath = "USERINFO.DAT";
    ReadDropFile(fresh.door);
    testing::MakeRemoteAnsiCaller(fresh.door);
    EXPECT_EQ(RunDoor(fresh.door, [&](Door& door) { DoorExit(door, c.choice); }), c.exit_code) << c.choice;
    const Lines written = SplitCrLf(ReadFile(dir_.Path("USERINFO.DAT")));
    ASSERT_EQ(written.size(), 19u) << c.choice;
    EXPECT_EQ(written[16 - 1], c.line16) << c.choice;
    EXPECT_EQ(ReadFile(dir_.Path("DOOR.SYS")), door_sys_) << c.choice;
  }
}

// DOOR.SYS is read before USERINFO.DAT, so when both are at stake the DOOR.SYS failure is the one
// logged; RunDoor catches the ProgramEnd and returns 0.
TEST_F(UserInfoTest, MissingFilesEndInTheErrorTrap) {
  struct Case {
    bool door_sys;
    bool user_info;
    const char* log;
  } cases[] = {
      {false, true,
       "Vestibar: ERROR #  53  in Line 30  ON 03-15-1993 AT 10:00:06\r\n"
       "Vestibar: cannot open the drop file DOOR.SYS: No such file or directory\r\n"},
      {true, false,
       "Vestibar: ERROR #  53  in Line 75  ON 03-15-1993 AT 10:00:06\r\n"
       "Vestibar: cannot open the drop file USERINFO.DAT: No such file or directory\r\n"},
  };
  for (const Case& c : cases) {
    // A temporary directory of its own per case keeps the files of one case out of the next.
    TempDir dir;
    testing::ScopedChdir cd(dir.path());
    if (c.door_sys) WriteFile("DOOR.SYS", door_sys_);
    if (c.user_info) WriteFile("USERINFO.DAT", JoinLines(kFixture));
    TestDoor fresh;
    fresh.door.state.DropPath = "USERINFO.DAT";
    EXPECT_EQ(RunDoor(fresh.door, ReadDropFile), 0);
    EXPECT_EQ(ReadFile("VESTIB.ERR"), c.log);
  }
}

}  // namespace
}  // namespace vestibar
