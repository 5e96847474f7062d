// SFDOORS.DAT read into the door state and written back for the BBS.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/sfdoors.h"
#include "screen/statusline.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::WithLine;
using testing::WriteFile;

// A full SFDOORS.DAT as a BBS leaves it for node 3.
const Lines kFixture = {
    "17",           "John Q Caller",   "SECRET",  "John",     "2400",
    "2",            "60",              "1200",    "C:\\SF\\", "TRUE",
    "110",          "5",               "12",      "3",        "32700",
    "123456",       "FALSE",           "TRUE",    "Y",        "N",
    "TRUE",         "C:\\SF\\UPLOAD\\", "0",      "3",        "99999",
    "4",            "9999",            "120",     "1024",     "2048",
    "217 555-1212", "Springfield, IL", "Extra",
};

class SfDoorsTest : public testing::DropFileTest {
 protected:
  // Reads `lines` as SFDOORS.DAT into a fresh door at 10:00 on 03-15-1993.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    ReadFreshWith(ReadSfDoors, "SFDOORS.DAT", lines, end);
  }
  // What WriteSfDoors left on disk, line by line, every line ended by CR LF.
  Lines Written() { return WrittenWith(WriteSfDoors); }
};

TEST_F(SfDoorsTest, FullFileRoundTrip) {
  ReadFresh(kFixture);
  DoorState e;
  e.DropPath = dir_.Path("SFDOORS.DAT");
  e.DropType = kDropSfDoors;
  e.DisplayOn = kOn;
  e.UserDate = "03-15-93";  // today: the file has no date
  e.TimesOn = 1;
  e.LogonMinute = 600;  // the clock's, not line 15's
  e.UserRecord = 17;
  e.UserName = "John Q Caller";
  e.DoorSysLine14 = "SECRET";
  e.FirstName = "John";
  e.BaudRate = "2400";
  e.ComPort = 2;
  e.TimeAllowed = 60;
  e.SfDoorsLine8 = 1200;
  e.SfDoorsLine9 = "C:\\SF\\";
  e.SfDoorsLine10 = "TRUE";
  e.AnsiOk = kOn;
  e.Graphics = kOn;
  e.SecurityLevel = 110;
  e.Uploads = 5;
  e.Downloads = 12;
  e.SfDoorsLine14 = 3;
  e.SfDoorsLine15 = 32700;
  e.LogonTime = "9:5";
  e.SfDoorsLine16 = 123456;
  e.SfDoorsLine17 = "FALSE";
  e.SfDoorsLine18 = "TRUE";
  e.SfDoorsLine19 = "Y";
  e.SfDoorsLine20 = "N";
  e.ErrorCorrected = kYes;
  e.SfDoorsLine22 = "C:\\SF\\UPLOAD\\";
  e.SfDoorsLine23 = "0";
  e.Node = 3;
  e.SfDoorsLine25 = 99999;
  e.DoorSysLine47 = 4;
  e.DoorSysLine31 = 9999;
  e.DoorSysLine30 = 120;
  e.DoorSysLine48 = 1024;
  e.DoorSysLine49 = 2048;
  e.DoorSysLine12 = "217 555-1212";
  e.DoorSysLine11 = "Springfield, IL";
  e.DorInfoLine13 = "Extra";
  EXPECT_EQ(state().LogonTime, e.LogonTime);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";
  EXPECT_TRUE(t_.door.oversized_numbers.empty());

  state().TimeLeft = 48;
  EXPECT_EQ(Written(), WithLine(kFixture, 7, "48")) << "only the time left changes";
}

TEST_F(SfDoorsTest, LogonTimeIsForShowTheClockCountsTheTime) {
  ReadFresh(kFixture);
  state().DoorStartMinute = 600;  // as start-up sets it
  t_.clock->Advance(12 * 60);
  StatusLine(t_.door);
  EXPECT_EQ(t_.door.screen.RowText(24).substr(74, 5), "9:5  ");
  EXPECT_EQ(state().MinutesUsed, 12) << "counted from the start of reading, not 9:05";
  EXPECT_EQ(state().TimeLeft, 48);
  EXPECT_EQ(Written()[15 - 1], "32700");
  t_.clock->Set(10, 0);

  struct Case {
    const char* line15;
    const char* logon;
  } cases[] = {{"32700", "9:5"}, {"86399", "23:59"}, {"3600", "1:0"}, {"0", "0:0"}, {"", "0:0"},
               {"-100", "0:-1"}};
  for (const Case& c : cases) {
    ReadFresh(WithLine(kFixture, 15, c.line15));
    EXPECT_EQ(state().LogonTime, c.logon) << c.line15;
    EXPECT_EQ(state().LogonMinute, 600) << c.line15;
  }
}

TEST_F(SfDoorsTest, SpeedPortAndSwitches) {
  struct Case {
    int line;
    const char* text;
    const char* baud;      // BaudRate read
    Integer port;          // ComPort read
    Integer ansi;          // AnsiOk and Graphics read
    Integer corrected;     // ErrorCorrected read
    const char* written;   // the line written back
  } cases[] = {
      {5, "0", "LOCAL", 2, kOn, kYes, "0"},
      {5, "LOCAL", "LOCAL", 2, kOn, kYes, "0"},
      {5, "", "LOCAL", 2, kOn, kYes, "0"},
      {5, "38400", "38400", 2, kOn, kYes, "38400"},
      {6, "0", "2400", 0, kOn, kYes, "0"},  // remote without a usable port
      {10, "true", "2400", 2, kOn, kYes, "true"},
      {10, "FALSE", "2400", 2, 0, kYes, "FALSE"},
      {10, "TRUEX", "2400", 2, 0, kYes, "TRUEX"},
      {21, "True", "2400", 2, kOn, kYes, "TRUE"},
      {21, "false", "2400", 2, kOn, 0, "FALSE"},
      {21, "Y", "2400", 2, kOn, 0, "FALSE"},
  };
  for (const Case& c : cases) {
    ReadFresh(WithLine(kFixture, c.line, c.text));
    const std::string what = "line " + std::to_string(c.line) + " " + c.text;
    EXPECT_EQ(state().BaudRate, c.baud) << what;
    EXPECT_EQ(state().ComPort, c.port) << what;
    EXPECT_EQ(state().AnsiOk, c.ansi) << what;
    EXPECT_EQ(state().Graphics, c.ansi) << what;
    EXPECT_EQ(state().ErrorCorrected, c.corrected) << what;
    EXPECT_EQ(Written()[static_cast<std::size_t>(c.line - 1)], c.written) << what;
  }
}

TEST_F(SfDoorsTest, LineThirtyThreeOnlyWhenItHasText) {
  struct Case {
    std::size_t lines_in_file;
    const char* line33;
    std::size_t written;
  } cases[] = {{33, "Extra", 33}, {33, "", 32}, {32, "", 32}, {20, "", 32}};
  for (const Case& c : cases) {
    Lines lines = WithLine(kFixture, 33, c.line33);
    lines.resize(c.lines_in_file);
    ReadFresh(lines);
    state().TimeLeft = 60;
    const Lines written = Written();
    ASSERT_EQ(written.size(), c.written) << c.lines_in_file;
    for (std::size_t i = 0; i < c.lines_in_file && i < written.size(); ++i)
      if (i != 21 - 1) {
        EXPECT_EQ(written[i], lines[i]) << "line " << i + 1;
      }
  }
  // The missing lines of a short file: empty text, 0, and "FALSE".
  EXPECT_EQ(Written()[21 - 1], "FALSE");
  EXPECT_EQ(Written()[24 - 1], "0");
  EXPECT_EQ(Written()[31 - 1], "");
}

TEST_F(SfDoorsTest, LineEndsNulsAndHugeLines) {
  ReadFresh(kFixture);
  const DoorState crlf = state();
  for (const char* end : {"\n", "\r"}) {
    ReadFresh(kFixture, end);
    EXPECT_TRUE(state() == crlf) << "line end " << testing::Visible(end);
  }
  Lines with_nuls = kFixture;
  for (std::string& line : with_nuls) line.insert(line.size() / 2, 1, '\0');
  ReadFresh(with_nuls);
  EXPECT_TRUE(state() == crlf) << "NUL bytes are dropped";

  Lines huge = WithLine(WithLine(kFixture, 2, std::string(1 << 20, 'x')), 16, std::string(1 << 20, '9'));
  ReadFresh(huge);
  EXPECT_EQ(state().UserName.size(), kMaxLineBytes);
  EXPECT_EQ(state().SfDoorsLine16, 2147483647);
  EXPECT_EQ(state().DoorSysLine11, "Springfield, IL") << "lines after a huge one are still read";
  EXPECT_EQ(Written()[16 - 1], std::string(kMaxLineBytes, '9')) << "the BBS's number goes back";
}

TEST_F(SfDoorsTest, NumbersTooLargeForTheirFieldGoBackUnchanged) {
  ReadFresh(WithLine(WithLine(kFixture, 24, "40000"), 16, "3000000000"));
  EXPECT_EQ(state().Node, 32767);
  EXPECT_EQ(state().SfDoorsLine16, 2147483647);
  state().TimeLeft = 60;
  Lines written = Written();
  EXPECT_EQ(written[24 - 1], "40000");
  EXPECT_EQ(written[16 - 1], "3000000000");
  state().Node = 5;
  EXPECT_EQ(Written()[24 - 1], "5") << "a changed field is written as it is now";
}

TEST_F(SfDoorsTest, EmptyOrBinaryFileGivesALocalCaller) {
  std::string binary("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x80\x81", 15);
  for (const std::string& bytes : {std::string(), binary + std::string(4000, '\xff')}) {
    t_.door.state = DoorState{};
    state().DropPath = dir_.Path("SFDOORS.DAT");
    WriteFile(dir_.Path("SFDOORS.DAT"), bytes);
    ReadSfDoors(t_.door);
    EXPECT_EQ(state().BaudRate, "LOCAL");
    EXPECT_EQ(state().LogonTime, "0:0");
    EXPECT_EQ(state().SecurityLevel, 0);
    state().TimeLeft = 0;
    EXPECT_EQ(Written().size(), 32u);
  }
}

TEST_F(SfDoorsTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("SFDOORS.DAT");
  EXPECT_THROW(ReadSfDoors(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 120  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("SFDOORS.DAT") +
                                        ": No such file or directory\r\n");
}

}  // namespace
}  // namespace vestibar
