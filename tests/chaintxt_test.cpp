// CHAIN.TXT read into the door state; the BBS gets it back untouched.
#include <gtest/gtest.h>

#include <string>

#include "base/door_error.h"
#include "dropfiles/chaintxt.h"
#include "dropfiles/dropfile.h"
#include "dropfiles/putsys.h"
#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::WriteFile;

// QUILLM_SOURCE_DIR is a string-literal macro, so the fixture is found in the source tree whatever
// the working directory.
const char kFixture[] = QUILLM_SOURCE_DIR "/tests/data/chaintxt/CHAIN.TXT";

// The 31-line CHAIN.TXT of tests/data: a remote caller at 2400 on COM1.
Lines FixtureLines() { return testing::SplitCrLf(ReadFile(kFixture)); }

// ReadFresh writes the lines with the given ending and runs ReadChainTxt on them. ReadWith
// replaces one 1-based fixture line and then reads the result.
class ChainTxtTest : public testing::DropFileTest {
 protected:
  // Reads `lines` into a fresh door.
  void ReadFresh(const Lines& lines, const std::string& end = "\r\n") {
    ReadFreshWith(ReadChainTxt, "CHAIN.TXT", lines, end);
  }
  // The fixture with one line replaced, read.
  void ReadWith(int line, const std::string& text) { ReadFresh(testing::WithLine(FixtureLines(), line, text)); }
};

// The fixture's bytes are copied to disk unchanged rather than split and rejoined, so the final
// check compares against the exact original.
TEST_F(ChainTxtTest, FixtureIsReadAndNeverWritten) {
  const std::string bytes = ReadFile(kFixture);
  state().DropPath = dir_.Path("CHAIN.TXT");
  WriteFile(state().DropPath, bytes);
  ReadChainTxt(t_.door);

  DoorState e;
  e.DropPath = dir_.Path("CHAIN.TXT");
  e.DropType = kDropChainTxt;
  e.UserName = "John Q Caller";
  e.UserDate = "03/15/93";  // as read
  e.SecurityLevel = 30;
  e.Graphics = kOn;
  e.TimeAllowed = 59;  // 3599 seconds
  e.BaudLine = e.BaudRate = "2400";
  e.ComPort = 1;
  e.Uploads = 5;
  e.Downloads = 12;
  e.DisplayOn = kOn;
  e.Node = 1;
  EXPECT_EQ(state().UserName, e.UserName);
  EXPECT_TRUE(state() == e) << "a field differs from the fixture's line";

  state().TimeLeft = 12;
  // Both fields are changed before the write, to show that the BBS's file still comes back byte
  // for byte.
  state().SecurityLevel += 1;
  EXPECT_TRUE(WriteDropFile(t_.door)) << "CHAIN.TXT has nothing to write, and that is no error";
  EXPECT_EQ(ReadFile(state().DropPath), bytes);
}

TEST_F(ChainTxtTest, SecondsLeftBecomeWholeMinutes) {
  struct Case {
    const char* line16;
    Integer minutes;
  } cases[] = {{"3599", 59}, {"3600", 60}, {"59", 0},           {"-59", 0},
               {"-61", -1},  {"", 0},      {"1799.5", 30},      {"9999999", 32767},
               {"99999999999", 32767}};
  for (const Case& c : cases) {
    ReadWith(16, c.line16);
    EXPECT_EQ(state().TimeAllowed, c.minutes) << c.line16;
  }
}

TEST_F(ChainTxtTest, KbMeansTheSysopsKeyboard) {
  struct Case {
    const char* line20;
    const char* baud_line;  // kept as read, blanks stripped
    const char* baud;
  } cases[] = {{"KB", "KB", "LOCAL"},         {"  KB ", "KB", "LOCAL"}, {"KB2400", "KB2400", "LOCAL"},
               {"2400", "2400", "2400"},      {"kb", "kb", "kb"},       {"", "", ""}};
  for (const Case& c : cases) {
    ReadWith(20, c.line20);
    EXPECT_EQ(state().BaudLine, c.baud_line) << c.line20;
    EXPECT_EQ(state().BaudRate, c.baud) << c.line20;
  }
}

TEST_F(ChainTxtTest, AnsiLineWithAOneMeansColour) {
  struct Case {
    const char* line14;
    Integer graphics;
  } cases[] = {{"1", kOn}, {"0", 0}, {"10", kOn}, {"", 0}, {"Y", 0}};
  for (const Case& c : cases) {
    ReadWith(14, c.line14);
    EXPECT_EQ(state().Graphics, c.graphics) << c.line14;
  }
}

TEST_F(ChainTxtTest, LineEndsAndNulsDoNotChangeWhatIsRead) {
  ExpectLineEndsAndNulsReadAlike(FixtureLines(), [this](const Lines& lines, const std::string& end) {
    ReadFresh(lines, end);
  });
}

TEST_F(ChainTxtTest, EmptyShortAndHugeFiles) {
  ReadFresh({});
  DoorState e;
  e.DropPath = dir_.Path("CHAIN.TXT");
  e.DropType = kDropChainTxt;
  e.DisplayOn = kOn;
  e.Node = 1;
  EXPECT_TRUE(state() == e) << "nothing known: a remote caller with no speed";

  Lines lines = FixtureLines();
  lines[3 - 1] = std::string(1 << 20, 'x');
  lines[11 - 1] = std::string(1 << 20, '9');
  lines[8 - 1] = "\x01\x1b\xff\x7f";
  lines.resize(27);  // no downloads line
  ReadFresh(lines);
  EXPECT_EQ(state().UserName, std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(state().SecurityLevel, 2147483647);
  EXPECT_EQ(state().UserDate, "\x01\x1b\xff\x7f");
  EXPECT_EQ(state().Uploads, 5) << "the lines after a huge one are still read";
  EXPECT_EQ(state().Downloads, 0);
}

TEST_F(ChainTxtTest, MissingFileEndsInTheErrorTrap) {
  state().DropPath = dir_.Path("CHAIN.TXT");
  EXPECT_THROW(ReadChainTxt(t_.door), ProgramEnd);
  EXPECT_EQ(ReadFile("VESTIB.ERR"), "Vestibar: ERROR #  53  in Line 130  ON 03-15-1993 AT 10:00:06\r\n"
                                    "Vestibar: cannot open the drop file " + dir_.Path("CHAIN.TXT") +
                                        ": No such file or directory\r\n");
}

}  // namespace
}  // namespace vestibar
