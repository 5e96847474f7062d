// TRIBBS.SYS read into the door state and written back with its lines as
// they were, blanks included.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/tribbs.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::WithLine;

// A TRIBBS.SYS whose text lines carry the blanks a BBS pads them with.
const Lines kFixture = {
    "17",         "John Q Caller  ", "SECRET ",  "110",          "MNP ",  "Y ",
    "60",         "217 555-1212 ",   "Springfield, IL  ", "01/01/60", "3", "2",
    "2400",       "19200",           "The Inkwell  ", "Y", "\tTabbed ", "  Ada Quill  ",
};

// Every test reads through ReadFresh before calling Written, because Written writes the file back
// from whatever state the last read left in the door.
class TribbsTest : public testing::DropFileTest {
 protected:
  // Reads `lines` as TRIBBS.SYS into a fresh door at 10:00.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    // ReadFreshWith takes the reader as a function, so the same helper serves any drop-file kind;
    // here it is always ReadTribbs on a file named TRIBBS.SYS.
    ReadFreshWith(ReadTribbs, "TRIBBS.SYS", lines, end);
  }
  // What WriteTribbs left on disk, line by line.
  Lines Written() { return WrittenWith(WriteTribbs); }
};

TEST_F(TribbsTest, RoundTripKeepsTheBlanks) {
  ReadFresh(kFixture);
  // The expected state is built field by field from kFixture, and the equality below compares the
  // whole DoorState, so any field the reader sets that is not listed here makes the test fail.
  DoorState e;
  e.DropPath = dir_.Path("TRIBBS.SYS");
  e.DropType = kDropTribbs;
  e.UserRecord = 17;
  e.UserName = "John Q Caller  ";
  // The first name is the user name up to its first space: "John Q Caller  " gives "John".
  e.FirstName = "John";
  e.DoorSysLine14 = "SECRET ";
  e.SecurityLevel = 110;
  e.DoorSysLine22 = "MNP";
  e.AnsiOk = kOn;
  e.TimeAllowed = 60;
  e.DoorSysLine12 = "217 555-1212 ";
  e.DoorSysLine11 = "Springfield, IL  ";
  e.DoorSysLine32 = "01/01/60";
  e.Node = 3;
  e.ComPort = 2;
  e.BaudRate = "2400";
  e.PortSpeed = "19200";
  e.TribbsLine15 = "The Inkwell  ";
  e.ErrorCorrected = kOn;
  e.DorInfoLine1 = "\tTabbed ";
  e.SysopName = "Ada Quill";
  // What the file does not give.
  e.DisplayOn = kOn;
  e.LogonTime = "10:00";
  // 10:00 from the test clock gives 10 * 60 = 600 minutes.
  e.LogonMinute = 600;
  e.TimesOn = 1;
  e.UserDate = "01-01-80";
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";

  state().TimeLeft = 41;
  Lines expected = kFixture;
  expected[5 - 1] = "MNP";
  expected[6 - 1] = "Y";
  expected[7 - 1] = "41";
  expected[18 - 1] = "Ada Quill";
  EXPECT_EQ(Written(), expected);
}

TEST_F(TribbsTest, SpeedsAndLocalMode) {
  struct Case {
    const char* line13;
    const char* line14;
    const char* baud;
    const char* port_speed;
    const char* written13;
    const char* written14;
  } cases[] = {
      {"0", "0", "LOCAL", "LOCAL", "0", "0"},
      {"0", "19200", "LOCAL", "19200", "0", "19200"},
      {"2400", "0", "2400", "2400", "2400", "2400"},  // the port speed takes the caller's
      {"2400 ", "19200 ", "2400 ", "19200 ", "2400 ", "19200 "},
      {"0 ", "0", "0 ", "0 ", "0 ", "0 "},  // only a bare "0" is the console
      {"2400", "LOCAL", "2400", "LOCAL", "2400", "LOCAL"},  // "0" would read back as 2400
  };
  for (const Case& c : cases) {
    ReadFresh(WithLine(WithLine(kFixture, 13, c.line13), 14, c.line14));
    const std::string what = std::string(c.line13) + "/" + c.line14;
    EXPECT_EQ(state().BaudRate, c.baud) << what;
    EXPECT_EQ(state().PortSpeed, c.port_speed) << what;
    const Lines written = Written();
    EXPECT_EQ(written[13 - 1], c.written13) << what;
    EXPECT_EQ(written[14 - 1], c.written14) << what;
  }
}

TEST_F(TribbsTest, NamesAndSwitches) {
  struct Case {
    int line;
    const char* text;
    const char* first_name;
    Integer ansi;
    Integer corrected;
    const char* written;
  } cases[] = {
      {2, "Cher", "", kOn, kOn, "Cher"},  // no space: the first name is left alone
      {2, " John", "", kOn, kOn, " John"},
      {6, " Y ", "John", kOn, kOn, "Y"},
      {6, "y", "John", 0, kOn, "N"},
      {6, "", "John", 0, kOn, "N"},
      {16, "N ", "John", kOn, 0, "N"},
      {16, "  Y", "John", kOn, kOn, "Y"},
      {18, "Ada Quill", "John", kOn, kOn, "Ada Quill"},
  };
  for (const Case& c : cases) {
    ReadFresh(WithLine(kFixture, c.line, c.text));
    const std::string what = "line " + std::to_string(c.line) + " '" + c.text + "'";
    EXPECT_EQ(state().FirstName, c.first_name) << what;
    EXPECT_EQ(state().AnsiOk, c.ansi) << what;
    EXPECT_EQ(state().ErrorCorrected, c.corrected) << what;
    EXPECT_EQ(Written()[static_cast<std::size_t>(c.line - 1)], c.written) << what;
  }
}

TEST_F(TribbsTest, LineEndsShortAndHugeFiles) {
  ReadFresh(kFixture);
  const DoorState crlf = state();
  for (const char* end : {"\n", "\r"}) {
    ReadFresh(kFixture, end);
    EXPECT_TRUE(state() == crlf) << testing::Visible(end);
  }

  // A two-line file still writes all 18 lines: absent numeric lines come out as "0", the switches
  // as "N", and the rest empty.
  ReadFresh({"17", "Ada"});
  state().TimeLeft = 0;
  Lines expected(18);
  expected[0] = "17";
  expected[1] = "Ada";
  for (int line : {4, 7, 11, 12}) expected[static_cast<std::size_t>(line - 1)] = "0";
  expected[6 - 1] = expected[16 - 1] = "N";
  EXPECT_EQ(Written(), expected) << "missing lines: empty text, 0 and N";

  ReadFresh(WithLine(WithLine(kFixture, 2, std::string(1 << 20, 'x') + " "), 4, "99999999999"));
  EXPECT_EQ(state().UserName, std::string(kMaxLineBytes, 'x')) << "cut at the longest string";
  EXPECT_EQ(state().SecurityLevel, 2147483647);
  EXPECT_EQ(state().SysopName, "Ada Quill");
  EXPECT_EQ(Written()[4 - 1], "99999999999") << "the BBS's number goes back unchanged";
}

// ReadTribbs on an absent file logs to VESTIB.ERR, then throws ProgramEnd.
TEST_F(TribbsTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("TRIBBS.SYS");
  EXPECT_THROW(ReadTribbs(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 73  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("TRIBBS.SYS") +
                                        ": No such file or directory\r\n");
}

}  // namespace
}  // namespace vestibar
