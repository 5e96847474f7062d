// GTUSER.BBS: one line of space-separated fields, read at start and never
// written back; the port and node come from the configuration.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "door/exit.h"
#include "door/run.h"
#include "door/vestib.h"
#include "dropfiles/gtuser.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

// level first last (unused) speed terminal date limitA limitB logon
const std::string kLine = "Z John Doe 123 19200,2400 ANSI 03-15-93 60 45 09:50";

// Each test reads one GTUSER.BBS line, mostly built from kLine, and checks the DoorState that
// ReadGtUser fills in. ReadFresh and ErrorLogOf are the two ways to run the reader: ReadFresh
// keeps the state, and ErrorLogOf keeps only the first line of the error log.
class GtUserTest : public testing::DropFileTest {
 protected:
  // Reads `bytes` as GTUSER.BBS into a fresh door at 10:00.
  void ReadFresh(const std::string& bytes) { ReadFreshBytes(ReadGtUser, "GTUSER.BBS", bytes); }
  // Runs the reader as the door does and gives the error log's first line.
  std::string ErrorLogOf(const std::string& bytes) {
    TempDir dir;
    // Changing into the temporary directory lets the relative DropPath below and the VESTIB.ERR
    // read afterwards both resolve inside it.
    testing::ScopedChdir cd(dir.path());
    WriteFile("GTUSER.BBS", bytes);
    TestDoor fresh;
    fresh.door.state.DropPath = "GTUSER.BBS";
    // RunDoor is expected to return 0 even when the reader ends in the error trap, so only the log
    // tells a failed read.
    EXPECT_EQ(RunDoor(fresh.door, ReadGtUser), 0);
    const std::string log = ReadFile("VESTIB.ERR");
    return log.substr(0, log.find("\r\n") + 2);
  }
  // kLine with field `index` (0 = the level character) replaced.
  static std::string WithField(int index, const std::string& text) {
    std::string line = kLine;
    std::size_t start = 0;
    // Each pass skips past one blank. With index 4, four blanks are passed and start lands on
    // "19200,2400".
    for (int i = 0; i < index; ++i) start = line.find(' ', start) + 1;
    // For the last field find gives npos, and replace clamps the length to the end of the string,
    // so the logon time is replaced too.
    return line.replace(start, line.find(' ', start) - start, text);
  }
};

TEST_F(GtUserTest, FieldsOfTheLine) {
  // The leading and trailing blanks and the CRLF around the line must not reach any field.
  ReadFresh("  " + kLine + "  \r\n");
  DoorState e;
  // The expected DropPath is the full path in the temporary directory, not the bare file name.
  e.DropPath = dir_.Path("GTUSER.BBS");
  e.DropType = kDropGtUser;
  e.SecurityLevel = 27;
  e.FirstName = "John";
  e.LastName = "Doe";
  e.UserName = "John Doe";
  e.PortSpeed = "19200";
  e.BaudRate = "2400";
  e.Graphics = kOn;
  e.UserDate = "03-15-93";
  e.LogonTime = "09:50";
  e.LogonMinute = 590;
  e.TimeAllowed = 35;  // the smaller limit less the 10 minutes since logon
  e.DisplayOn = kOn;
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_EQ(state().TimeAllowed, e.TimeAllowed);
  // Comparing the whole state catches any field the reader sets that the checks above do not name.
  EXPECT_TRUE(state() == e) << "a field differs from the line";
}

TEST_F(GtUserTest, LevelCharacter) {
  // Digits count down from 62 and capital letters from 52. Small letters count down from 26, any
  // other byte gives 63, and only the first character counts, as "Zq" shows.
  const std::pair<std::string, Long> cases[] = {
      {"0", 62}, {"9", 53}, {"A", 52}, {"Z", 27}, {"a", 26},
      {"z", 1},  {"#", 63}, {"~", 63}, {"\xe9", 63}, {"Zq", 27},
  };
  for (const auto& [level, expected] : cases) {
    // Only the level character of kLine is replaced; the rest of the line stays the same.
    ReadFresh(level + kLine.substr(1));
    EXPECT_EQ(state().SecurityLevel, expected) << level;
  }
}

TEST_F(GtUserTest, SpeedTerminalAndNames) {
  // Field 4 is "port,baud": without a comma the whole text becomes the baud rate, and a trailing
  // comma leaves the baud rate empty.
  struct Case {
    int field;
    const char* text;
    const char* port_speed;
    const char* baud;
    Integer graphics;
    const char* user_name;
  } cases[] = {
      {4, "2400", "", "2400", kOn, "John Doe"},
      {4, "LOCAL", "", "LOCAL", kOn, "John Doe"},
      {4, "0,LOCAL", "0", "LOCAL", kOn, "John Doe"},
      {4, "38400,", "38400", "", kOn, "John Doe"},
      {5, "TTY", "19200", "2400", 0, "John Doe"},
      {5, "ansi", "19200", "2400", 0, "John Doe"},
      {2, ";", "19200", "2400", kOn, "John  "},  // no last name
  };
  for (const Case& c : cases) {
    ReadFresh(WithField(c.field, c.text));
    const std::string what = std::to_string(c.field) + " " + c.text;
    EXPECT_EQ(state().PortSpeed, c.port_speed) << what;
    EXPECT_EQ(state().BaudRate, c.baud) << what;
    EXPECT_EQ(state().Graphics, c.graphics) << what;
    EXPECT_EQ(state().UserName, c.user_name) << what;
    // None of these replacements touches the limits or the logon time, so the allowed time stays
    // at 35.
    EXPECT_EQ(state().TimeAllowed, 35) << what;
  }
}

// The seventh space is looked for two characters past the sixth: a blank
// terminal field or one of one letter does not shift the date and limits.
TEST_F(GtUserTest, ShortTerminalFieldKeepsTheFieldsAfterIt) {
  for (const char* terminal : {"A ", ""}) {
    ReadFresh(WithField(5, terminal));
    EXPECT_EQ(state().UserDate, "03-15-93") << "'" << terminal << "'";
    EXPECT_EQ(state().TimeAllowed, 35) << "'" << terminal << "'";
    // Neither "A " nor a blank is exactly "ANSI", so graphics stay off.
    EXPECT_EQ(state().Graphics, 0);
  }
}

TEST_F(GtUserTest, TimeAllowedCountsFromTheLogon) {
  struct Case {
    // TimeAllowed is the smaller of the two limits less the minutes since logon. At 00:05 with a
    // 23:55 logon, 10 minutes have passed across midnight, so 45 - 10 = 35.
    int hour, minute;
    const char* limit_a;
    const char* limit_b;
    const char* logon;
    Integer allowed;
  } cases[] = {
      {10, 0, "60", "45", "09:50", 35},
      {10, 0, "30", "45", "10:00", 30},
      {0, 5, "60", "45", "23:55", 35},  // the logon was before midnight
      {10, 0, "x", "45", "09:50", -10},  // no number is 0 minutes
  };
  for (const Case& c : cases) {
    t_.clock->Set(c.hour, c.minute);
    const std::string line = "Z John Doe 123 19200,2400 ANSI 03-15-93 " + std::string(c.limit_a) + " " +
                             c.limit_b + " " + c.logon;
    ReadFresh(line);
    EXPECT_EQ(state().TimeAllowed, c.allowed) << line << " at " << c.hour << ":" << c.minute;
  }
}

// An empty file, or one of only NULs, is logged as error 62. Any first line that lacks a field is
// logged as error 5.
TEST_F(GtUserTest, FieldsMissingEndInTheErrorTrap) {
  struct Case {
    std::string bytes;
    const char* log;
  } cases[] = {
      {"", "Vestibar: ERROR #  62  in Line 46  ON 03-15-1993 AT 10:00:02\r\n"},
      {std::string(100, '\0'), "Vestibar: ERROR #  62  in Line 46  ON 03-15-1993 AT 10:00:02\r\n"},
      {"\r\n", "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n"},
      {"Z John Doe", "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n"},
      {kLine.substr(0, kLine.rfind(' ')), "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n"},
      {std::string(1 << 20, 'x'), "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n"},
      {"\x7f" "ELF\x02\x01\x01\xff\xfe", "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n"},
  };
  // Only the first 20 bytes are shown, which keeps the message short for the 1 MiB case.
  for (const Case& c : cases) EXPECT_EQ(ErrorLogOf(c.bytes), c.log) << testing::Visible(c.bytes.substr(0, 20));
  // The leading LF makes the first line empty, so the full line after it is never read.
  EXPECT_EQ(ErrorLogOf("\n" + kLine), "Vestibar: ERROR #  5  in Line 47  ON 03-15-1993 AT 10:00:02\r\n")
      << "only the first line counts";
}

TEST_F(GtUserTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("GTUSER.BBS");
  // Called directly, the reader's ProgramEnd escapes to the test. The log then holds the error
  // line followed by the system's reason.
  EXPECT_THROW(ReadGtUser(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 45  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("GTUSER.BBS") +
                                        ": No such file or directory\r\n");
}

// Start-up reads the port and the node from two more configuration lines,
// and the application's lines follow them.
TEST_F(GtUserTest, StartUpTakesPortAndNodeFromTheConfiguration) {
  struct Case {
    std::string extra_lines;
    Integer port, node;
    const char* next_line;
  } cases[] = {
      {"2\r\n3\r\napp\r\n", 2, 3, "app"},
      {"0\r\n-4\r\napp\r\n", 1, 1, "app"},
      {"4\r\n", 4, 1, nullptr},
      {"", 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    TestDoor fresh;
    WriteFile("QUILLM.CFG", "GTUSER.BBS\r\nBBS\r\nA\r\nB\r\n" + c.extra_lines);
    WriteFile("GTUSER.BBS", kLine + "\r\n");
    // With no link left, DoorStart has to open one through make_link, which records the port it is
    // given.
    fresh.door.link.reset();
    int opened_port = -1;
    fresh.door.make_link = [&](int com_port) {
      opened_port = com_port;
      return std::make_unique<testing::FakeLink>();
    };
    fresh.door.arguments = {"QUILLM.CFG"};
    bool returned = false;
    RunDoor(fresh.door, [&](Door& door) {
      DoorStart(door);
      returned = true;
    });
    // The flag is only set if DoorStart returned rather than ending the door.
    ASSERT_TRUE(returned) << c.extra_lines;
    EXPECT_EQ(fresh.door.state.ComPort, c.port) << c.extra_lines;
    EXPECT_EQ(fresh.door.state.Node, c.node) << c.extra_lines;
    EXPECT_EQ(opened_port, c.port) << c.extra_lines;
    EXPECT_EQ(fresh.door.state.Local, 0);
    // TimeLeft 35 is the TimeAllowed that kLine gives at 10:00.
    EXPECT_EQ(fresh.door.state.TimeLeft, 35);
    if (c.next_line) {
      EXPECT_EQ(ReadConfigLine(fresh.door, 1), c.next_line) << "the application's lines follow";
    }
  }
}

TEST_F(GtUserTest, NeverWrittenBack) {
  // The LF-only ending and the outer blanks make the exact bytes easy to compare after each exit
  // choice.
  const std::string bytes = "  " + kLine + "  \n";
  ReadFresh(bytes);
  testing::MakeRemoteAnsiCaller(t_.door);
  for (const char* choice : {"Y", "G"}) {
    RunDoor(t_.door, [&](Door& door) { DoorExit(door, choice); });
    EXPECT_EQ(ReadFile(dir_.Path("GTUSER.BBS")), bytes) << choice;
  }
}

}  // namespace
}  // namespace vestibar
