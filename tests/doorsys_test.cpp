// DOOR.SYS read into the door state and written back for the BBS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "base/door_error.h"
#include "dropfiles/doorsys.h"
#include "dropfiles/dropfile.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using testing::JoinLines;
using testing::Lines;
using testing::ReadFile;
using testing::WriteFile;

// The realistic 52-line DOOR.SYS of tests/data, as its lines.
Lines FixtureLines() { return testing::DataLines("doorsys/DOOR.SYS"); }

// A bare "DOOR.SYS" is looked up in the current directory, the test's own.
class DoorSysTest : public testing::DropFileTest {
 protected:
  void SetUp() override { state().DropPath = dir_.Path("DOOR.SYS"); }

  // Puts a DOOR.SYS of `lines` where the door looks, each line ended by `end`.
  void Put(const Lines& lines, const std::string& end = "\r\n") {
    WriteFile(dir_.Path("DOOR.SYS"), JoinLines(lines, end));
  }
  // Reads `lines` as DOOR.SYS into a fresh door, with the time left the
  // status line would have worked out.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    ReadFreshWith(ReadDoorSys, "DOOR.SYS", lines, end);
    state().TimeLeft = 48;
  }
  // What WriteDoorSys left on disk, line by line; every line ends in CR LF.
  Lines Written() { return WrittenWith(WriteDoorSys); }
};

TEST_F(DoorSysTest, FullFileRoundTrip) {
  const Lines fixture = FixtureLines();
  ASSERT_EQ(fixture.size(), 52u);
  ReadFresh(fixture);

  DoorState e;
  e.DropPath = dir_.Path("DOOR.SYS");
  e.DropType = kDropDoorSys;
  e.ComName = "COM1:";
  e.ComPort = 1;
  e.DoorSysLine2 = e.BaudRate = "2400";
  e.DoorSysLine3 = 8;
  e.Node = 1;
  e.PortSpeed = "19200";
  e.DisplayOn = kOn;
  e.PageToggle = kOn;
  e.AlarmToggle = kOn;
  e.UserName = "John Q Caller";
  e.DoorSysLine11 = "Springfield, IL";
  e.DoorSysLine12 = "217 555-1212";
  e.DoorSysLine13 = "217 555-3434";
  e.DoorSysLine14 = "SECRET";
  e.SecurityLevel = 110;
  e.TimesOn = 42;
  e.UserDate = "03-15-93";
  e.DoorSysLine18 = "3600";
  e.TimeAllowed = 60;
  e.GraphicsText = "GR";
  e.Graphics = kOn;
  e.DoorSysLine21 = 23;
  e.DoorSysLine22 = "N";
  e.DoorSysLine23 = "1,2,3,4,5,6,7";
  e.DoorSysLine24 = "1";
  e.DoorSysLine25 = "12/31/93";
  e.UserRecord = 17;
  e.DoorSysLine27 = "Z";
  e.Uploads = 5;
  e.Downloads = 12;
  e.DoorSysLine30 = 120;
  e.DoorSysLine31 = 9999;
  e.DoorSysLine32 = "01/01/60";
  e.DoorSysLine33 = "C:\\PCB\\MAIN\\";
  e.DoorSysLine34 = "C:\\PCB\\GEN\\";
  e.DoorSysLine35 = "Sam Sysop";
  e.DoorSysLine36 = "Johnny";
  e.DoorSysLine37 = "00:05";
  e.ErrorCorrected = kYes;
  e.DoorSysLine39 = "N";
  e.DoorSysLine40 = "Y";
  e.DoorSysLine41 = 7;
  e.DoorSysLine42 = 10;
  e.DoorSysLine43 = "02/20/93";
  e.LogonTime = "09:48";
  e.LogonMinute = 9 * 60 + 48;
  e.DoorSysLine45 = "09:30";
  e.DoorSysLine46 = 999;
  e.DoorSysLine47 = 3;
  e.DoorSysLine48 = 1024;
  e.DoorSysLine49 = 2048;
  e.DoorSysLine50 = "Likes\ttabs";
  e.DoorSysLine51 = 0;
  e.DoorSysLine52 = 250;
  e.TimeLeft = 48;
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_EQ(state().LogonMinute, e.LogonMinute);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";
  EXPECT_TRUE(t_.door.oversized_numbers.empty());

  Lines expected = fixture;
  expected[17 - 1] = "03-15-93";
  expected[18 - 1] = "2880";
  expected[19 - 1] = "48";
  EXPECT_EQ(Written(), expected);
}

// Line 18 gives the time left in seconds, and agrees with line 19's minutes.
TEST_F(DoorSysTest, SecondsLeftFollowTheMinutesLeft) {
  const struct {
    Integer minutes;
    const char* seconds;
  } cases[] = {{48, "2880"}, {0, "0"}, {32767, "1966020"}};
  for (const auto& c : cases) {
    ReadFresh(FixtureLines());
    state().TimeLeft = c.minutes;
    const Lines written = Written();
    EXPECT_EQ(written[18 - 1], c.seconds) << c.minutes << " minutes";
    EXPECT_EQ(written[19 - 1], std::to_string(c.minutes));
  }
}

TEST_F(DoorSysTest, LineEndsAndNulsDoNotChangeWhatIsRead) {
  const Lines fixture = FixtureLines();
  ReadFresh(fixture);
  const DoorState with_crlf = state();

  Lines with_nuls;
  for (std::string line : fixture) {
    line.insert(line.size() / 2, 1, '\0');
    with_nuls.push_back('\0' + line);
  }
  struct Case {
    const char* what;
    Lines lines;
    std::string end;
  } cases[] = {
      {"LF", fixture, "\n"},
      {"CR", fixture, "\r"},
      {"NULs", with_nuls, "\r\n"},
  };
  for (const Case& c : cases) {
    ReadFresh(c.lines, c.end);
    EXPECT_TRUE(state() == with_crlf) << c.what;
  }
}

TEST_F(DoorSysTest, PortDecidesLocalMode) {
  struct Case {
    std::string line1;
    Integer port;
    const char* baud;
    Integer local;
  } cases[] = {
      {"COM1:", 1, "2400", 0},   {"COM15:", 15, "2400", 0}, {"COM2", 2, "2400", 0},
      {"COM0:", 0, "LOCAL", 1},  {"COM16:", 0, "LOCAL", 1}, {"COMX:", 0, "LOCAL", 1},
      {"COM-1:", 0, "LOCAL", 1}, {"LOCAL", 0, "LOCAL", 1},  {"", 0, "LOCAL", 1},
  };
  for (const Case& c : cases) {
    ReadFresh({c.line1, "2400"});
    EXPECT_EQ(state().ComPort, c.port) << c.line1;
    EXPECT_EQ(state().BaudRate, c.baud) << c.line1;
    EXPECT_EQ(state().Local, c.local) << c.line1;
    Lines written = Written();
    EXPECT_EQ(written[0], c.line1);
    EXPECT_EQ(written[1], "2400") << "line 2 goes back as it was read";
  }
}

TEST_F(DoorSysTest, PortLineTooShortIsARunTimeError) {
  for (const char* line1 : {"C", "CO"}) {
    t_.door.state = DoorState{};
    state().DropPath = dir_.Path("DOOR.SYS");
    Put({line1, "2400"});
    try {
      ReadDoorSys(t_.door);
      ADD_FAILURE() << line1 << " was read";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.err, kErrIllegalFunctionCall) << line1;
      EXPECT_EQ(e.line, 31) << line1;
    }
  }
}

TEST_F(DoorSysTest, OnlyGrMeansColour) {
  struct Case {
    const char* line20;
    Integer graphics;
    const char* written;
  } cases[] = {{"GR", kOn, "GR"}, {"  GR ", kOn, "GR"}, {"NG", 0, "NG"},
               {"gr", 0, "gr"},   {"GRX", 0, "GRX"},    {"", 0, ""}};
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[20 - 1] = c.line20;
    ReadFresh(lines);
    EXPECT_EQ(state().Graphics, c.graphics) << c.line20;
    EXPECT_EQ(Written()[20 - 1], c.written) << c.line20;
  }
}

TEST_F(DoorSysTest, DatesAndLogonTime) {
  struct Case {
    const char* line17;
    const char* user_date;
    const char* line44;
    const char* logon;
    Integer minute;
  } cases[] = {
      {"03/15/93", "03-15-93", "09:48", "09:48", 588},
      {"12-31-1999", "12-31-99", "23:59", "23:59", 1439},
      {"", "", "", "10:00", 600},  // no logon time: the door's clock
      {"7", "7--7", "9", "9", 540},
  };
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[17 - 1] = c.line17;
    lines[44 - 1] = c.line44;
    ReadFresh(lines);
    EXPECT_EQ(state().UserDate, c.user_date) << c.line17;
    EXPECT_EQ(state().LogonTime, c.logon) << c.line44;
    EXPECT_EQ(state().LogonMinute, c.minute) << c.line44;
    Lines written = Written();
    EXPECT_EQ(written[17 - 1], c.user_date);
    EXPECT_EQ(written[44 - 1], c.logon);
  }
}

// Every line the BBS wrote comes back, however many and whichever are
// empty (a Linux board leaves the DOS paths of lines 33 and 34 empty);
// a file shorter than 32 lines grows to 32.
TEST_F(DoorSysTest, WrittenLineCountIsTheCountRead) {
  struct Case {
    std::size_t lines_in_file;
    const char* line33;
    const char* line34;
    std::size_t written;
  } cases[] = {
      {31, "", "", 32},  {32, "", "", 32},    {33, "x", "", 33}, {33, "", "", 33},
      {34, "x", "y", 34}, {52, "", "", 52},   {52, "x", "", 52}, {52, "", "y", 52},
      {52, "x", "y", 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines_in_file) + " lines, 33 \"" + c.line33 + "\", 34 \"" +
                 c.line34 + "\"");
    Lines lines = FixtureLines();
    lines[33 - 1] = c.line33;
    lines[34 - 1] = c.line34;
    lines.resize(c.lines_in_file);
    ReadFresh(lines);
    Lines written = Written();
    ASSERT_EQ(written.size(), c.written);
    EXPECT_EQ(written[18 - 1], "2880");
    for (std::size_t i = 0; i < std::min(written.size(), lines.size()); ++i) {
      if (i == 17 - 1 || i == 18 - 1 || i == 19 - 1) continue;
      EXPECT_EQ(written[i], lines[i]) << "line " << i + 1;
    }
    // Lines the file did not have: empty text, 0, "N", and the clock's logon time.
    for (std::size_t i = lines.size(); i < written.size(); ++i) {
      int line = static_cast<int>(i + 1);
      std::string blank = line == 38 ? "N" : line == 44 ? "10:00" : "";
      for (int number : {41, 42, 46, 47, 48, 49, 51, 52})
        if (line == number) blank = "0";
      EXPECT_EQ(written[i], blank) << "line " << line;
    }
  }
}

TEST_F(DoorSysTest, EmptyFileIsALocalCallWithNothingKnown) {
  ReadFresh({});
  DoorState e;
  e.DropPath = dir_.Path("DOOR.SYS");
  e.DropType = kDropDoorSys;
  e.Local = kYes;
  e.BaudRate = "LOCAL";
  e.LogonTime = "10:00";
  e.LogonMinute = 600;
  e.TimeLeft = 48;
  EXPECT_TRUE(state() == e);

  Lines expected(32);
  for (int line : {3, 4, 15, 16, 21, 26, 28, 29, 30, 31}) expected[line - 1] = "0";
  for (int line : {6, 7, 8, 9}) expected[line - 1] = "N";
  expected[18 - 1] = "2880";
  expected[19 - 1] = "48";
  EXPECT_EQ(Written(), expected);
}

TEST_F(DoorSysTest, MegabyteLinesAreCut) {
  Lines lines = FixtureLines();
  lines[10 - 1] = std::string(1 << 20, 'x');
  lines[16 - 1] = std::string(1 << 20, '9');
  ReadFresh(lines);
  EXPECT_EQ(state().UserName, std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(state().TimesOn, 32767);
  EXPECT_EQ(state().DoorSysLine52, 250) << "the lines after a huge one are still read";
  Lines written = Written();
  EXPECT_EQ(written[10 - 1], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(written[16 - 1], std::string(kMaxLineBytes, '9'));
  EXPECT_EQ(written.size(), 52u);
}

TEST_F(DoorSysTest, NumbersTooLargeForTheirFieldGoBackUnchanged) {
  struct Case {
    int line;
    const char* text;
    std::function<long long(const DoorState&)> field;
    long long held;
    const char* written;
  } cases[] = {
      {16, "40000", [](const DoorState& s) { return s.TimesOn; }, 32767, "40000"},
      {15, "3000000000", [](const DoorState& s) { return s.SecurityLevel; }, 2147483647,
       "3000000000"},
      {4, "-40000.5 nodes", [](const DoorState& s) { return s.Node; }, -32768, "-40000"},
      {48, "99999999999999999999", [](const DoorState& s) { return s.DoorSysLine48; },
       2147483647, "99999999999999999999"},
      {3, "32767.5", [](const DoorState& s) { return s.DoorSysLine3; }, 32767, "32768"},
      {15, "40000 ", [](const DoorState& s) { return s.SecurityLevel; }, 40000, "40000"},
      {16, "12abc", [](const DoorState& s) { return s.TimesOn; }, 12, "12"},
      {19, "99999", [](const DoorState& s) { return s.TimeAllowed; }, 32767, "48"},
  };
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[c.line - 1] = c.text;
    ReadFresh(lines);
    EXPECT_EQ(c.field(state()), c.held) << c.text;
    EXPECT_EQ(Written()[c.line - 1], c.written) << c.text;
  }
}

TEST_F(DoorSysTest, ChangedFieldIsWrittenInsteadOfTheOriginal) {
  Lines lines = FixtureLines();
  lines[15 - 1] = "3000000000";
  ReadFresh(lines);
  state().SecurityLevel -= 1;  // the sysop's level key
  EXPECT_EQ(Written()[15 - 1], "2147483646");
}

TEST_F(DoorSysTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("DOOR.SYS");
  EXPECT_THROW(ReadDoorSys(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 30  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("DOOR.SYS") +
                                        ": No such file or directory\r\n");
  EXPECT_FALSE(fs::exists(dir_.Path("DOOR.SYS")));
}

TEST_F(DoorSysTest, LowerCaseFileIsFoundAndReplaced) {
  Lines lines = FixtureLines();
  std::ofstream(dir_.Path("door.sys"), std::ios::binary) << JoinLines(lines);
  state().DropPath = "DOOR.SYS";  // relative, as a configuration may give it
  ReadDoorSys(t_.door);
  EXPECT_EQ(state().UserName, "John Q Caller");
  state().TimeLeft = 60;
  state().UserName = "Changed";
  WriteDoorSys(t_.door);
  EXPECT_EQ(fs::directory_iterator(dir_.path())->path().filename(), "door.sys");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  lines[10 - 1] = "Changed";
  lines[17 - 1] = "03-15-93";
  EXPECT_EQ(ReadFile(dir_.Path("door.sys")), JoinLines(lines));
}

}  // namespace
}  // namespace vestibar
