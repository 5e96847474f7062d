// CALLINFO.BBS read into the door state and written back for the BBS.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/door_error.h"
#include "dropfiles/callinfo.h"
#include "dropfiles/dropfile.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::Lines;
using testing::ReadFile;

// The 36-line CALLINFO.BBS of tests/data: a remote caller on COM1, code 0 (2400).
Lines FixtureLines() { return testing::DataLines("callinfo/CALLINFO.BBS"); }

// Each test reads through this base. ReadFresh reads a set of lines into t_.door as CALLINFO.BBS,
// Written runs WriteCallInfo and returns what it wrote line by line, and ReadWith replaces fixture
// lines by their 1-based number before reading.
class CallInfoTest : public testing::DropFileTest {
 protected:
  // Reads `lines` into a fresh door, with the time fields the status line
  // would have worked out.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    // The reader is passed in with the name the file is saved under and the ending written after
    // each line.
    ReadFreshWith(ReadCallInfo, "CALLINFO.BBS", lines, end);
    state().TimeLeft = 48;
    state().MinutesUsed = 24;
  }
  // What WriteCallInfo left on disk, line by line.
  Lines Written() { return WrittenWith(WriteCallInfo); }
  // The fixture with some lines replaced, read.
  void ReadWith(std::initializer_list<std::pair<int, std::string>> changes) {
    Lines lines = FixtureLines();
    // Each pair replaces one 1-based line, in the order given.
    for (const auto& [line, text] : changes) lines = testing::WithLine(std::move(lines), line, text);
    ReadFresh(lines);
  }
};

TEST_F(CallInfoTest, FixtureRoundTrip) {
  const Lines fixture = FixtureLines();
  ASSERT_EQ(fixture.size(), 36u);
  ReadFresh(fixture);

  DoorState e;
  e.DropPath = dir_.Path("CALLINFO.BBS");
  e.DropType = kDropCallInfo;
  e.UserName = "JOHN Q CALLER";
  e.BaudRate = "2400";
  e.DoorSysLine11 = "SPRINGFIELD, IL";
  e.SecurityLevel = 30;
  e.TimeAllowed = 60;
  e.GraphicsText = "COLOR";
  e.Graphics = kOn;
  e.DoorSysLine14 = "SECRET";
  e.UserRecord = 17;
  e.CallInfoLine10 = "09:48";
  e.CallInfoLine11 = "09:48 03/15/93";
  e.LogonTime = "09:48";
  e.LogonMinute = 588;
  e.DoorSysLine23 = "ABCDEFGH";
  e.DoorSysLine47 = 3;
  e.DoorSysLine31 = 9999;
  e.DoorSysLine30 = 120;
  e.CallInfoLine16 = 2048;
  e.DoorSysLine12 = "217 555-1212";
  e.CallInfoLine18 = "03/15/93";
  e.UserDate = "03-15-93";
  e.DoorSysLine22 = "N";
  e.DoorSysLine27 = "Z";
  e.DoorSysLine43 = "02/20/93";
  e.TimesOn = 42;
  e.DoorSysLine21 = 23;
  e.CallInfoLine24 = "1001";
  e.Uploads = 5;
  e.Downloads = 12;
  e.CallInfoLine27 = "8";
  e.CallInfoLine28 = "REMOTE";
  e.ComName = "COM1";
  e.ComPort = 1;
  e.DoorSysLine32 = "01/01/60";
  e.PortSpeed = "38400";
  e.CallInfoLine32 = "FALSE";
  e.ConnectText = "CONNECT 2400/ARQ/MNP";
  e.ErrorCorrected = kOn;
  e.CallInfoLine34 = "03/15/93 09:48";
  e.Node = 3;
  e.CallInfoLine36 = "0";
  e.DisplayOn = kOn;
  e.TimeLeft = 48;
  e.MinutesUsed = 24;
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";
  // Every number in the fixture fits its field, so oversized_numbers stays empty.
  EXPECT_TRUE(t_.door.oversized_numbers.empty());

  Lines expected = fixture;
  expected[5 - 1] = "48";  // the time left
  expected[9 - 1] = "24";  // the minutes used
  EXPECT_EQ(Written(), expected);
}

TEST_F(CallInfoTest, SpeedCodes) {
  struct Case {
    const char* line2;
    const char* line28;
    const char* line29;
    const char* baud;
    const char* written2;
  } cases[] = {
      {"0", "REMOTE", "COM1", "2400", "0"},    {"1", "REMOTE", "COM1", "300", "1"},
      {"2", "REMOTE", "COM1", "1200", "2"},    {"3", "REMOTE", "COM1", "9600", "3"},
      {"4", "REMOTE", "COM1", "19200", "4"},   {"5", "REMOTE", "COM1", "LOCAL", "5"},
      {"6", "REMOTE", "COM1", "6", "6"},       {"38400", "REMOTE", "COM1", "38400", "38400"},
      {"2400", "REMOTE", "COM1", "2400", "0"},  // a speed with a code goes back as the code
      {"", "REMOTE", "COM1", "", ""},
      {"0", "Local", "COM1", "LOCAL", "5"},    // line 28 makes it local, in any case
      {"0", "LOCALE", "COM1", "2400", "0"},
      {"0", "REMOTE", "COM0", "LOCAL", "5"},   // so does a port outside 1 to 15
      {"0", "REMOTE", "COM16", "LOCAL", "5"},  {"0", "REMOTE", "", "LOCAL", "5"},
  };
  for (const Case& c : cases) {
    // Each case starts again from the fixture, so one case's change never carries into the next.
    ReadWith({{2, c.line2}, {28, c.line28}, {29, c.line29}});
    EXPECT_EQ(state().BaudRate, c.baud) << c.line2 << " " << c.line28 << " " << c.line29;
    const Lines written = Written();
    EXPECT_EQ(written[2 - 1], c.written2) << c.line2 << " " << c.line28 << " " << c.line29;
    EXPECT_EQ(written[28 - 1], c.line28);
    EXPECT_EQ(written[29 - 1], c.line29);
  }
}

TEST_F(CallInfoTest, PortLineTooShortIsARunTimeError) {
  for (const char* line29 : {"C", "CO"}) {
    try {
      ReadWith({{29, line29}});
      // Reached only if the read returned without a DoorError.
      ADD_FAILURE() << line29 << " was read";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.err, kErrIllegalFunctionCall) << line29;
      EXPECT_EQ(e.line, 21) << line29;
    }
  }
}

TEST_F(CallInfoTest, DatesLogonTimeColourAndErrorCorrection) {
  struct Case {
    const char* line6;
    const char* line11;
    const char* line18;
    const char* line33;
    Integer graphics;
    const char* logon;
    Integer minute;
    const char* user_date;
    Integer corrected;
  } cases[] = {
      {"COLOR", "09:48 03/15/93", "03/15/93", "CONNECT 2400/MNP", kOn, "09:48", 588, "03-15-93", kOn},
      {"color", "23:59", "12/31/1999", "CONNECT 9600/ARQ", 0, "23:59", 1439, "12-31-19", 0},
      {"MONO", "7:05 pm", "3/5/93", "mnp", 0, "7:05", 425, "3-5-93", 0},
      {"", "", "", "", 0, "", 0, "", 0},
  };
  for (const Case& c : cases) {
    ReadWith({{6, c.line6}, {11, c.line11}, {18, c.line18}, {33, c.line33}});
    EXPECT_EQ(state().Graphics, c.graphics) << c.line6;
    EXPECT_EQ(state().LogonTime, c.logon) << c.line11;
    EXPECT_EQ(state().LogonMinute, c.minute) << c.line11;
    EXPECT_EQ(state().UserDate, c.user_date) << c.line18;
    EXPECT_EQ(state().ErrorCorrected, c.corrected) << c.line33;
    const Lines written = Written();
    EXPECT_EQ(written[11 - 1], c.line11);
    EXPECT_EQ(written[18 - 1], c.line18);
  }
}

TEST_F(CallInfoTest, NodeLine) {
  struct Case {
    const char* line35;
    Integer node;
    const char* written;
  } cases[] = {{"3", 3, "3"}, {"", 1, "1"}, {"0", 1, "1"}, {"-2", 1, "1"}, {"99999", 32767, "99999"}};
  for (const Case& c : cases) {
    ReadWith({{35, c.line35}});
    EXPECT_EQ(state().Node, c.node) << c.line35;
    EXPECT_EQ(Written()[35 - 1], c.written) << c.line35;
  }
}

// Older BBSes write 30 lines: the rest are written back empty, the node as 1.
TEST_F(CallInfoTest, ThirtyLineFileIsWrittenWithAllThirtySix) {
  Lines lines = FixtureLines();
  lines.resize(30);
  ReadFresh(lines);
  // The missing lines read as empty ones would: no port speed, error correction off and node 1.
  EXPECT_EQ(state().PortSpeed, "");
  EXPECT_EQ(state().ErrorCorrected, 0);
  EXPECT_EQ(state().Node, 1);
  Lines expected = lines;
  expected[5 - 1] = "48";
  expected[9 - 1] = "24";
  for (const char* tail : {"", "", "", "", "1", ""}) expected.push_back(tail);
  EXPECT_EQ(Written(), expected);
}

TEST_F(CallInfoTest, NumbersTooLargeForTheirFieldGoBackUnchanged) {
  ReadWith({{22, "40000"}, {4, "3000000000"}, {13, "-99999999999"}});
  EXPECT_EQ(state().TimesOn, 32767);
  EXPECT_EQ(state().SecurityLevel, 2147483647);
  EXPECT_EQ(state().DoorSysLine47, -2147483647 - 1);
  Lines written = Written();
  EXPECT_EQ(written[22 - 1], "40000");
  EXPECT_EQ(written[4 - 1], "3000000000");
  EXPECT_EQ(written[13 - 1], "-99999999999");

  // Once the capped value is changed, the writer prints the new number, 2147483647 - 1 =
  // 2147483646, in place of the text as read.
  state().SecurityLevel -= 1;  // the sysop's level key
  EXPECT_EQ(Written()[4 - 1], "2147483646");
}

TEST_F(CallInfoTest, LineEndsAndNulsDoNotChangeWhatIsRead) {
  // The lambda hands each line ending the helper chooses on to ReadFresh, so every variant of the
  // fixture is written with that ending before it is read.
  ExpectLineEndsAndNulsReadAlike(FixtureLines(), [this](const Lines& lines, const std::string& end) {
    ReadFresh(lines, end);
  });
}

TEST_F(CallInfoTest, EmptyFileIsALocalCallerWithNothingKnown) {
  ReadFresh({});
  EXPECT_EQ(state().BaudRate, "LOCAL");
  EXPECT_EQ(state().Node, 1);
  EXPECT_EQ(state().DisplayOn, kOn);
  Lines expected(36);
  for (int line : {4, 8, 13, 14, 15, 16, 22, 23, 25, 26}) expected[line - 1] = "0";
  expected[2 - 1] = "5";
  expected[5 - 1] = "48";
  expected[9 - 1] = "24";
  expected[35 - 1] = "1";
  EXPECT_EQ(Written(), expected);
}

TEST_F(CallInfoTest, HugeAndBinaryLines) {
  ReadWith({{1, std::string(1 << 20, 'x')}, {22, std::string(1 << 20, '9')}, {3, "\x01\x1b\xff\x7f"}});
  EXPECT_EQ(state().UserName, std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(state().TimesOn, 32767);
  EXPECT_EQ(state().DoorSysLine11, "\x01\x1b\xff\x7f");
  EXPECT_EQ(state().Node, 3) << "the lines after a huge one are still read";
  const Lines written = Written();
  EXPECT_EQ(written[1 - 1], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(written[22 - 1], std::string(kMaxLineBytes, '9'));
  EXPECT_EQ(written[3 - 1], "\x01\x1b\xff\x7f");
}

TEST_F(CallInfoTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("CALLINFO.BBS");
  EXPECT_THROW(ReadCallInfo(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 20  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("CALLINFO.BBS") +
                                        ": No such file or directory\r\n");
}

}  // namespace
}  // namespace vestibar
