// The real program started by a BBS that leaves SFDOORS.DAT, USERINFO.DAT
// (beside a DOOR.SYS), GTUSER.BBS or TRIBBS.SYS: the caller reaches the
// menu, leaves with X, and the drop file is what the BBS gets back.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

Lines SplitCrLf(const std::string& bytes) {
  Lines lines;
  std::string::size_type start = 0, end;
  while ((end = bytes.find("\r\n", start)) != std::string::npos) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, bytes.size()) << "the last line has no CR LF";
  return lines;
}

std::string JoinCrLf(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The wall clock as HH:MM, as the door reads it.
std::string ClockNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// A run takes seconds, but it may cross into the next minute.
::testing::AssertionResult OneOf(const std::string& text, const std::string& a, const std::string& b) {
  if (text == a || text == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" is neither \"" << a << "\" nor \"" << b << '"';
}

class DropKinds2E2ETest : public ::testing::Test {
 protected:
  DropKinds2E2ETest() : board_(MakeBoardCopy()) {}
  ~DropKinds2E2ETest() override { std::filesystem::remove_all(board_); }

  std::string Path(const std::string& name) const { return board_ + "/" + name; }

  // Puts the drop file into the board and names it on line 1 of QUILLM.CFG;
  // `door_kit_lines` go in after line 4, before the application's lines.
  void UseDropFile(const std::string& name, const std::string& bytes, const Lines& door_kit_lines = {}) {
    WriteFile(Path(name), bytes);
    Lines config = SplitCrLf(ReadFile(Path("QUILLM.CFG")));
    ASSERT_GE(config.size(), 4u);
    config[0] = name;
    config.insert(config.begin() + 4, door_kit_lines.begin(), door_kit_lines.end());
    WriteFile(Path("QUILLM.CFG"), JoinCrLf(config));
  }

  // A remote caller answers the ANSI probe, gets to the menu and leaves
  // with X; the door ends normally.
  void CallerVisitsAndLeaves() {
    DoorProcess door(board_, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
    ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "a remote caller is asked for ANSI";
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue")) << "title screen";
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";
    EXPECT_NE(door.CallerBytes().find("Main Board News"), std::string::npos) << "the application's lines were read";
    door.SendCaller("X\r");
    EXPECT_TRUE(door.WaitCaller("reloads."));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("VESTIB.ERR"))) << ReadFile(Path("VESTIB.ERR"));
  }

  std::string board_;
};

TEST_F(DropKinds2E2ETest, SfDoorsIsWrittenBack) {
  const Lines fixture = {
      "17",     "Ada Lovelace", "SECRET", "Ada", "2400", "1", "60", "1200", "C:\\SF\\", "true",
      "110",    "5",            "12",     "3",   "32700", "123456", "FALSE", "TRUE", "Y", "N",
      "True",   "C:\\SF\\UP\\", "0",      "1",   "99999", "4", "9999", "120", "1024", "2048",
      "555-1212", "London",
  };
  UseDropFile("SFDOORS.DAT", JoinCrLf(fixture));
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
  UseDropFile("USERINFO.DAT", JoinCrLf(fixture));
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
  UseDropFile("TRIBBS.SYS", JoinCrLf(fixture));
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
