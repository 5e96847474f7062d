// The real program started by a BBS that leaves SFDOORS.DAT, USERINFO.DAT
// (beside a DOOR.SYS), GTUSER.BBS or TRIBBS.SYS: the caller reaches the
// menu, leaves with X, and the drop file is what the BBS gets back.
#include <gtest/gtest.h>

#include <string>

#include "support/drop_file_test.h"

namespace vestibar {
namespace {

using testing::ClockNow;
using testing::JoinLines;
using testing::Lines;
using testing::OneOf;
using testing::ReadFile;
using testing::SplitCrLf;

class DropKinds2E2ETest : public testing::DropFileE2ETest {
 protected:
  // Some of these kinds add door-kit lines to QUILLM.CFG: the board's news
  // on the menu shows that the application's lines after them were read.
  void CallerVisitsAndLeaves() { DropFileE2ETest::CallerVisitsAndLeaves("Main Board News"); }
};

TEST_F(DropKinds2E2ETest, SfDoorsIsWrittenBack) {
  const Lines fixture = {
      "17",     "Ada Lovelace", "SECRET", "Ada", "2400", "1", "60", "1200", "C:\\SF\\", "true",
      "110",    "5",            "12",     "3",   "32700", "123456", "FALSE", "TRUE", "Y", "N",
      "True",   "C:\\SF\\UP\\", "0",      "1",   "99999", "4", "9999", "120", "1024", "2048",
      "555-1212", "London",
  };
  UseDropFile("SFDOORS.DAT", JoinLines(fixture));
  CallerVisitsAndLeaves();

  const Lines written = SplitCrLf(ReadFile(Path("SFDOORS.DAT")));
  ASSERT_EQ(written.size(), 32u) << "no line 33 when the BBS gave none";
  EXPECT_TRUE(OneOf(written[7 - 1], "60", "59")) << "the time left";
  Lines expected = fixture;
  expected[7 - 1] = written[7 - 1];
  expected[21 - 1] = "TRUE";
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
}

TEST_F(DropKinds2E2ETest, UserInfoIsWrittenBackAndDoorSysLeftAlone) {
  const std::string door_sys = ReadFile(Path("DOOR.SYS"));
  const Lines fixture = {
      "Ada Lovelace", "2400", "London", "N",  "Y",  ClockNow() + " 03-15-93", "03-15-93",
      "60",           "ANSI", "3",      "25", "C:\\BBS\\", "100", "Y",
      "Ada",          "N",    "70000",  "12", "02/20/93",
  };
  UseDropFile("USERINFO.DAT", JoinLines(fixture));
  CallerVisitsAndLeaves();

  const Lines written = SplitCrLf(ReadFile(Path("USERINFO.DAT")));
  ASSERT_EQ(written.size(), 19u);
  EXPECT_TRUE(OneOf(written[8 - 1], "60", "59")) << "the time left";
  Lines expected = fixture;
  expected[8 - 1] = written[8 - 1];
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
  EXPECT_EQ(ReadFile(Path("DOOR.SYS")), door_sys) << "DOOR.SYS is read for this kind, never written";
}

TEST_F(DropKinds2E2ETest, GtUserIsLeftAlone) {
  const std::string bytes = "Z Ada Lovelace 123 19200,2400 ANSI 03-15-93 60 45 " + ClockNow() + "\r\n";
  UseDropFile("GTUSER.BBS", bytes, {"1", "2"});
  CallerVisitsAndLeaves();
  EXPECT_EQ(ReadFile(Path("GTUSER.BBS")), bytes);
}

TEST_F(DropKinds2E2ETest, TribbsIsWrittenBackWithItsBlanks) {
  const Lines fixture = {
      "17",  "Ada Lovelace  ", "SECRET ", "110", " MNP ", "Y", "60", "555-1212 ", "London  ",
      "01/01/60", "1", "1", "2400", "19200", "The Inkwell  ", "N", "Extra ", " Ada Quill ",
  };
  UseDropFile("TRIBBS.SYS", JoinLines(fixture));
  CallerVisitsAndLeaves();

  const Lines written = SplitCrLf(ReadFile(Path("TRIBBS.SYS")));
  ASSERT_EQ(written.size(), 18u);
  EXPECT_TRUE(OneOf(written[7 - 1], "60", "59")) << "the time left";
  Lines expected = fixture;
  expected[5 - 1] = "MNP";
  expected[7 - 1] = written[7 - 1];
  expected[18 - 1] = "Ada Quill";
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it, blanks and all";
}

}  // namespace
}  // namespace vestibar
