// DORINFOx.DEF read into the door state and written back for the BBS.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "dropfiles/dorinfo.h"
#include "dropfiles/dropfile.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::Lines;
using testing::ReadFile;

// The DORINFO1.DEF of tests/data: a remote caller on COM2 at 2400.
Lines FixtureLines() { return testing::DataLines("dorinfo/DORINFO1.DEF"); }

class DorInfoTest : public testing::DropFileTest {
 protected:
  // Reads `lines` as the drop file `name` into a fresh door, with the time
  // left the status line would have worked out, and Local derived from the
  // speed as start-up derives it.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n",
                 const std::string& name = "DORINFO1.DEF") {
    ReadFreshWith(ReadDorInfo, name, lines, end);
    state().Local = state().BaudRate == "LOCAL" ? kYes : 0;
    state().TimeLeft = 44;
  }
  // What WriteDorInfo left on disk, line by line.
  Lines Written() { return WrittenWith(WriteDorInfo); }
};

TEST_F(DorInfoTest, FixtureRoundTrip) {
  const Lines fixture = FixtureLines();
  ASSERT_EQ(fixture.size(), 13u);
  ReadFresh(fixture);

  DoorState e;
  e.DropPath = dir_.Path("DORINFO1.DEF");
  e.DropType = kDropDorInfo;
  e.DorInfoLine1 = "The Inkwell BBS";
  e.DorInfoLine2 = "ADA";
  e.DorInfoLine3 = "QUILL";
  e.ComName = "COM2";
  e.ComPort = 2;
  e.BaudLine = "2400 BAUD,N,8,1";
  e.BaudRate = e.PortSpeed = "2400";
  e.DoorSysLine40 = "0";
  e.FirstName = "JOHN";
  e.LastName = "CALLER";
  e.UserName = "JOHN CALLER";
  e.DoorSysLine11 = "SPRINGFIELD, IL";
  e.GraphicsText = "1";
  e.Graphics = kOn;
  e.SecurityLevel = 30;
  e.TimeAllowed = 45;
  e.DorInfoLine13 = "-1";
  e.Node = 1;
  e.DisplayOn = kOn;
  e.LogonTime = "10:00";  // the clock: the file has no logon time
  e.LogonMinute = 600;
  e.TimesOn = 1;
  e.UserDate = "01-01-80";
  e.TimeLeft = 44;
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";

  Lines expected = fixture;
  expected[11 - 1] = " 30";  // numbers keep the blank of their sign
  expected[12 - 1] = " 44";  // the time left
  EXPECT_EQ(Written(), expected);
}

TEST_F(DorInfoTest, NodeIsTheDigitInTheName) {
  struct Case {
    const char* name;
    Integer node;
  } cases[] = {{"DORINFO1.DEF", 1}, {"DORINFO3.DEF", 3}, {"DORINFO9.DEF", 9},
               {"DORINFO.DEF", 1},  {"DORINFO0.DEF", 1}, {"DORINFOA.DEF", 1}};
  for (const Case& c : cases) {
    ReadFresh(FixtureLines(), "\r\n", c.name);
    EXPECT_EQ(state().Node, c.node) << c.name;
  }
}

TEST_F(DorInfoTest, PortAndSpeedLines) {
  struct Case {
    const char* line4;
    const char* line5;
    Integer port;
    const char* baud;
    const char* written4;
  } cases[] = {
      {"COM2", "2400 BAUD,N,8,1", 2, "2400", "COM2"},
      {"COM15", "19200 BAUD,N,8,1", 15, "19200", "COM15"},
      {"COM2", "2400", 2, "", "COM2"},  // no blank: no speed, yet remote
      {"COM0", "0 BAUD,N,8,1", 0, "LOCAL", "COM0"},
      {"COM0", "2400", 0, "LOCAL", "COM0"},
      {"COM16", "2400 BAUD,N,8,1", 0, "LOCAL", "COM0"},
      {"LOCAL", "0 BAUD", 0, "LOCAL", "COM0"},
      {"", "2400 BAUD", 0, "LOCAL", "COM0"},
  };
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[4 - 1] = c.line4;
    lines[5 - 1] = c.line5;
    ReadFresh(lines);
    EXPECT_EQ(state().ComPort, c.port) << c.line4;
    EXPECT_EQ(state().BaudRate, c.baud) << c.line4 << " / " << c.line5;
    EXPECT_EQ(state().PortSpeed, c.baud) << c.line5;
    const Lines written = Written();
    EXPECT_EQ(written[4 - 1], c.written4) << c.line4;
    EXPECT_EQ(written[5 - 1], c.line5) << "line 5 goes back as it was read";
  }
}

TEST_F(DorInfoTest, CarrierLossWritesComZero) {
  ReadFresh(FixtureLines());
  ASSERT_EQ(state().Local, 0);
  state().Local = kYes;  // what a carrier loss does to a remote door
  EXPECT_EQ(Written()[4 - 1], "COM0");
}

TEST_F(DorInfoTest, PortLineTooShortIsARunTimeError) {
  for (const char* line4 : {"C", "CO"}) {
    Lines lines = FixtureLines();
    lines[4 - 1] = line4;
    try {
      ReadFresh(lines);
      ADD_FAILURE() << line4 << " was read";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.err, kErrIllegalFunctionCall) << line4;
      EXPECT_EQ(e.line, 41) << line4;
    }
  }
}

TEST_F(DorInfoTest, GraphicsIsOffOnlyForZero) {
  struct Case {
    const char* line10;
    Integer graphics;
  } cases[] = {{"0", 0}, {"  0 ", 0}, {"1", kOn}, {"2", kOn}, {"00", kOn}, {"", kOn}};
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[10 - 1] = c.line10;
    ReadFresh(lines);
    EXPECT_EQ(state().Graphics, c.graphics) << '"' << c.line10 << '"';
  }
}

TEST_F(DorInfoTest, LevelAndTimeKeepTheSignPlace) {
  struct Case {
    const char* line11;
    Integer time_left;
    const char* written11;
    const char* written12;
  } cases[] = {
      {"30", 45, " 30", " 45"},
      {"-5", 0, "-5", " 0"},
      {"3000000000", 12, " 3000000000", " 12"},  // too big for the level: given back as read
      {"12.5", 1, " 12", " 1"},
  };
  for (const Case& c : cases) {
    Lines lines = FixtureLines();
    lines[11 - 1] = c.line11;
    ReadFresh(lines);
    state().TimeLeft = c.time_left;
    const Lines written = Written();
    EXPECT_EQ(written[11 - 1], c.written11) << c.line11;
    EXPECT_EQ(written[12 - 1], c.written12) << c.time_left;
  }
}

TEST_F(DorInfoTest, ChangedLevelIsWritten) {
  ReadFresh(FixtureLines());
  state().SecurityLevel += 1;  // the sysop's level key
  EXPECT_EQ(Written()[11 - 1], " 31");
}

TEST_F(DorInfoTest, LineThirteenOnlyWhenItHasText) {
  Lines lines = FixtureLines();
  lines.resize(12);
  ReadFresh(lines);
  EXPECT_EQ(Written().size(), 12u);

  lines.push_back("   ");
  ReadFresh(lines);
  EXPECT_EQ(Written().size(), 12u) << "a line of blanks is empty";
}

TEST_F(DorInfoTest, BbsNameIsWrittenWithoutOuterBlanks) {
  ReadFresh(FixtureLines());
  state().DorInfoLine1 = "  The Inkwell BBS ";  // as a TRIBBS.SYS line keeps it
  EXPECT_EQ(Written()[1 - 1], "The Inkwell BBS");
}

TEST_F(DorInfoTest, LineEndsAndNulsDoNotChangeWhatIsRead) {
  ExpectLineEndsAndNulsReadAlike(FixtureLines(), [this](const Lines& lines, const std::string& end) {
    ReadFresh(lines, end);
  });
}

TEST_F(DorInfoTest, EmptyFileIsALocalCallerWithoutAName) {
  ReadFresh({}, "\r\n", "DORINFO2.DEF");
  EXPECT_EQ(state().BaudRate, "LOCAL");
  EXPECT_EQ(state().UserName, " ");
  EXPECT_EQ(state().Node, 2);
  const Lines expected = {"", "", "", "COM0", "", "", "", "", "", "", " 0", " 44"};
  EXPECT_EQ(Written(), expected);
}

TEST_F(DorInfoTest, HugeAndBinaryLines) {
  Lines lines = FixtureLines();
  lines[7 - 1] = std::string(1 << 20, 'x');
  lines[11 - 1] = std::string(1 << 20, '9');
  lines[9 - 1] = "\x01\x1b\xff\x7f";
  ReadFresh(lines);
  EXPECT_EQ(state().FirstName, std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(state().SecurityLevel, 2147483647);
  EXPECT_EQ(state().DoorSysLine11, "\x01\x1b\xff\x7f");
  EXPECT_EQ(state().TimeAllowed, 45) << "the lines after a huge one are still read";
  const Lines written = Written();
  EXPECT_EQ(written[7 - 1], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(written[11 - 1], " " + std::string(kMaxLineBytes, '9'));
  EXPECT_EQ(written[9 - 1], "\x01\x1b\xff\x7f");
}

TEST_F(DorInfoTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("DORINFO1.DEF");
  EXPECT_THROW(ReadDorInfo(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 40  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("DORINFO1.DEF") +
                                        ": No such file or directory\r\n");
}

}  // namespace
}  // namespace vestibar
