// Start-up: the command line, the configuration file, the drop file's kind,
// the local defaults, and the error trap's screen and log line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/door_error.h"
#include "door/run.h"
#include "door/vestib.h"
#include "dropfiles/getsys.h"
#include "support/door_process.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

class DoorStartTest : public ::testing::Test {
 protected:
  DoorStartTest() : cd(dir.path()) {
    t.door.link.reset();  // start-up makes the line itself
    t.door.make_link = [this](int com_port) {
      opened_port = com_port;
      auto link = std::make_unique<testing::FakeLink>();
      return link;
    };
  }
  // Runs DoorStart as the program does and gives its exit code (-99 when it returned).
  int Start(std::vector<std::string> arguments) {
    t.door.arguments = std::move(arguments);
    returned = false;
    int code = RunDoor(t.door, [this](Door& door) {
      DoorStart(door);
      returned = true;
    });
    return returned ? -99 : code;
  }
  std::string Row(int row) { return t.door.screen.RowText(row); }

  TempDir dir;
  ScopedChdir cd;
  TestDoor t;
  bool returned = false;
  int opened_port = -1;
};

const std::string kDoorSys =
    "COM2:\r\n19200\r\n8\r\n3\r\n19200\r\nY\r\nN\r\nY\r\nN\r\nJohn Doe\r\n"
    "Springfield\r\n\r\n\r\n\r\n100\r\n7\r\n03/15/93\r\n3600\r\n60\r\nGR\r\n";

TEST_F(DoorStartTest, RemoteDoorFromDoorSys) {
  WriteFile("QUILLM.CFG", "DOOR.SYS\r\nThe Inkwell\r\n Ada \r\nQuill\r\napp line\r\n");
  WriteFile("DOOR.SYS", kDoorSys);
  ASSERT_EQ(Start({"QUILLM.CFG"}), -99);
  const DoorState& s = t.door.state;
  EXPECT_EQ(s.DropType, kDropDoorSys);
  EXPECT_EQ(s.Local, 0);
  EXPECT_EQ(s.BbsName, "The Inkwell");
  EXPECT_EQ(s.SysopName, "Ada Quill");
  EXPECT_EQ(s.FirstName, "John") << "taken from the caller's name";
  EXPECT_EQ(s.CarrierWatch, 1);
  EXPECT_EQ(s.CrLf, "\r\n");
  EXPECT_EQ(s.TimeLeft, 60) << "the time bookkeeping ran";
  EXPECT_EQ(opened_port, 2);
  EXPECT_TRUE(t.door.carrier_event_armed);
  EXPECT_EQ(ReadConfigLine(t.door, 1), "app line") << "the configuration stays open for the application";
  EXPECT_EQ(Row(24).substr(0, 20), "3 (19200) John Doe  ");
}

TEST_F(DoorStartTest, DropFileNamedInAnyCase) {
  WriteFile("QUILLM.CFG", "door.sys\r\nBBS\r\nA\r\nB\r\n");
  WriteFile("Door.Sys", kDoorSys);
  ASSERT_EQ(Start({"QUILLM.CFG"}), -99);
  EXPECT_EQ(t.door.state.UserName, "John Doe");
}

TEST_F(DoorStartTest, LfOnlyConfiguration) {
  WriteFile("QUILLM.CFG", "DOOR.SYS\nBBS\nA\nB\n");
  WriteFile("DOOR.SYS", kDoorSys);
  ASSERT_EQ(Start({"QUILLM.CFG"}), -99);
  EXPECT_EQ(t.door.state.BbsName, "BBS");
}

TEST_F(DoorStartTest, LocalDefaults) {
  t.clock->now = ClockReading{1993, 3, 15, 22, 7, 5};
  ASSERT_EQ(Start({"whatever.cfg", "local"}), -99);
  const DoorState& s = t.door.state;
  EXPECT_EQ(s.UserName, "SysOp");
  EXPECT_EQ(s.TimeAllowed, 999);
  EXPECT_EQ(s.BbsName, "Local");
  EXPECT_EQ(s.Local, 1);
  EXPECT_EQ(s.LogonTime, "22:07");
  EXPECT_EQ(s.LogonMinute, 22 * 60 + 7);
  EXPECT_EQ(s.UserDate, "031593");
  EXPECT_EQ(s.BaudRate, "LOCAL");
  EXPECT_EQ(s.DropType, 0);
  EXPECT_EQ(opened_port, -1) << "a local door opens no line";
  EXPECT_FALSE(t.door.config.IsOpen()) << "nor the configuration file";
}

TEST_F(DoorStartTest, SwitchesAreWholeWords) {
  struct Case {
    std::vector<std::string> args;
    int irq, fossil;
    bool local;
  };
  setenv("IRQ", "7", 1);
  const Case cases[] = {
      {{"/usr/local/etc/quillm.cfg", "LOCAL"}, 0, 0, true},
      {{"LOCALCFG.TXT", "LOCAL"}, 0, 0, true},
      {{"QUILLM.CFG", "/5", "LOCAL"}, 5, 0, true},
      {{"QUILLM.CFG", "/10", "LOCAL"}, 10, 0, true},
      {{"QUILLM.CFG", "/FD", "/5", "LOCAL"}, 0, 1, true},
      {{"QUILLM.CFG", "/fd", "%IRQ%", "/x", "local"}, 7, 1, true},
      {{"QUILLM.CFG", "*", "LOCAL"}, 0, 0, true},
  };
  for (const Case& c : cases) {
    TestDoor fresh;
    fresh.door.arguments = c.args;
    int code = RunDoor(fresh.door, [](Door& door) { DoorStart(door); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fresh.door.state.IrqNumber, c.irq) << c.args[1];
    EXPECT_EQ(fresh.door.state.FossilMode, c.fossil) << c.args[1];
    EXPECT_EQ(fresh.door.state.Local, c.local ? 1 : 0) << c.args[1];
  }
  unsetenv("IRQ");
}

TEST_F(DoorStartTest, PathWithLocalInItIsNotALocalDoor) {
  WriteFile("local.cfg", "DOOR.SYS\r\nBBS\r\nA\r\nB\r\n");
  WriteFile("DOOR.SYS", kDoorSys);
  ASSERT_EQ(Start({dir.path() + "/local.cfg"}), -99);
  EXPECT_EQ(t.door.state.Local, 0);
}

TEST_F(DoorStartTest, DropPathEnvironmentNames) {
  setenv("PCBDRIVE", "/bbs", 1);
  setenv("PCBNODE", "3", 1);
  WriteFile("QUILLM.CFG", "%pcbdrive%/node%PCBNODE%/x%PCBNODE%/CHAIN.TXT\r\nBBS\r\nA\r\nB\r\n");
  Start({"QUILLM.CFG"});
  EXPECT_EQ(t.door.state.DropPath, "/bbs/node3/x%PCBNODE%/CHAIN.TXT") << "first occurrence only";
  unsetenv("PCBDRIVE");
  unsetenv("PCBNODE");
}

TEST_F(DoorStartTest, DropKindByTheEndOfThePath) {
  const std::pair<const char*, DropKind> cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kDropPcbSys}, {"/bbs/users.sys", kDropUsersSys},
      {"door.sys", kDropDoorSys},           {"CALLINFO.BBS", kDropCallInfo},
      {"chain.txt", kDropChainTxt},         {"C:\\BBS\\DORINFO1.DEF", kDropDorInfo},
      {"DORINFO.DEF", kDropDorInfo},        {"SFDOORS.DAT", kDropSfDoors},
      {"USERINFO.DAT", kDropUserInfo},      {"GTUSER.BBS", kDropGtUser},
      {"TRIBBS.SYS", kDropTribbs},          {"C:\\BBS\\PCBOARD.SYS.BAK", kDropNone},
      {"", kDropNone},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(DropKindOfPath(path), kind) << path;
}

TEST_F(DoorStartTest, UnknownDropFileEndsWithExitCodeZero) {
  WriteFile("QUILLM.CFG", "C:\\BBS\\PCBOARD.SYS.BAK\r\nBBS\r\nA\r\nB\r\n");
  EXPECT_EQ(Start({"QUILLM.CFG"}), 0);
  EXPECT_EQ(Row(2).substr(0, 20), "Configuration error!");
  // Every drop file the door reads is named, each line within the screen.
  const std::string names = Row(3) + Row(4);
  for (const char* name : {"USERS.SYS", "PCBOARD.SYS", "DOOR.SYS", "DOOR32.SYS", "CALLINFO.BBS",
                           "USERINFO.DAT", "DORINFOx.DEF", "SFDOORS.DAT", "CHAIN.TXT", "GTUSER.BBS",
                           "TRIBBS.SYS"})
    EXPECT_NE(names.find(name), std::string::npos) << name;
  EXPECT_EQ(Row(5), std::string(80, ' '));
  EXPECT_EQ(ReadFile("VESTIB.ERR"),
            "Vestibar: ENDED ON 03-15-1993 AT 10:00:03\r\n"
            "Vestibar: line 1 of the configuration file QUILLM.CFG names the drop file "
            "\"C:\\BBS\\PCBOARD.SYS.BAK\", a kind the door cannot read (see the list of drop files)\r\n")
      << "no error number, but the words of the cause";
  EXPECT_EQ(t.clock->slept, 3);
}

TEST_F(DoorStartTest, NoConfigurationName) {
  EXPECT_EQ(Start({}), 0);
  EXPECT_EQ(Row(20).substr(19, 41), "No Configuration file has been specified!");
  EXPECT_EQ(t.door.screen.At(8, 20).ch, '#') << "the ERROR! banner";
  EXPECT_EQ(t.door.screen.At(8, 20).attr, 207);
}

TEST_F(DoorStartTest, GtUserTakesPortAndNodeFromTheConfiguration) {
  WriteFile("QUILLM.CFG", "GTUSER.BBS\r\nBBS\r\nA\r\nB\r\n");
  Start({"QUILLM.CFG"});
  EXPECT_EQ(t.door.state.ComPort, 1);
  EXPECT_EQ(t.door.state.Node, 1);
}

// The error trap's screen and log line, exactly, for the two files start-up
// cannot do without.
TEST_F(DoorStartTest, MissingConfigurationFile) {
  EXPECT_EQ(Start({"MISSING.CFG"}), 0);
  EXPECT_EQ(Row(20).substr(19, 31), "File not found  Aborting.......");
  EXPECT_EQ(t.door.screen.At(20, 20).attr, 0x8C) << "blinking bright red";
  EXPECT_EQ(t.door.screen.At(20, 36).attr, 0x0F);
  EXPECT_EQ(t.door.screen.At(8, 20), (Cell{'#', 207}));
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 10  ON 03-15-1993 AT 10:00:02\r\n"
                                    "Vestibar: cannot open the configuration file MISSING.CFG: No such file or directory\r\n");
}

TEST_F(DoorStartTest, MissingDropFile) {
  WriteFile("QUILLM.CFG", "DOOR.SYS\r\nBBS\r\nA\r\nB\r\n");
  EXPECT_EQ(Start({"QUILLM.CFG"}), 0);
  EXPECT_EQ(Row(20).substr(19, 31), "File not found  Aborting.......");
  EXPECT_EQ(Row(19), std::string(80, ' ')) << "the drop-file message was cleared by the error screen";
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 30  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file DOOR.SYS: No such file or directory\r\n");
}

TEST_F(DoorStartTest, ShortOrBinaryConfiguration) {
  WriteFile("QUILLM.CFG", "DOOR.SYS\r\nBBS\r\n");
  EXPECT_EQ(Start({"QUILLM.CFG"}), 0);
  EXPECT_EQ(Row(20).substr(19, 14), "Input Past End");
  WriteFile("BINARY.CFG", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", 13) + std::string(5000, '\0'));
  TestDoor again;
  again.door.arguments = {"BINARY.CFG"};
  EXPECT_EQ(RunDoor(again.door, [](Door& door) { DoorStart(door); }), 0);
  const std::string log = ReadFile("VESTIB.ERR");
  EXPECT_EQ(testing::CountOf(log, "Vestibar: ERROR #  62  in Line 11  ON 03-15"), 2u)
      << "a second failure adds its lines after the first's";
  const auto first = log.find("QUILLM.CFG ends after line 2;");
  const auto second = log.find("BINARY.CFG ends after line 1;");
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
}

}  // namespace
}  // namespace vestibar
