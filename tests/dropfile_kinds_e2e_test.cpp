// The real program started by a BBS that leaves DORINFOx.DEF, CALLINFO.BBS
// or CHAIN.TXT: the caller reaches the menu, leaves with X, and the drop
// file is what the BBS gets back.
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

// The lines of a CR LF file.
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

std::string Fixture(const std::string& kind, const std::string& name) {
  return ReadFile(QUILLM_SOURCE_DIR "/tests/data/" + kind + "/" + name);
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

class DropKindsE2ETest : public ::testing::Test {
 protected:
  DropKindsE2ETest() : board_(MakeBoardCopy()) {}
  ~DropKindsE2ETest() override { std::filesystem::remove_all(board_); }

  std::string Path(const std::string& name) const { return board_ + "/" + name; }

  // Puts the drop file into the board and names it on line 1 of QUILLM.CFG.
  void UseDropFile(const std::string& name, const std::string& bytes) {
    WriteFile(Path(name), bytes);
    Lines config = SplitCrLf(ReadFile(Path("QUILLM.CFG")));
    ASSERT_FALSE(config.empty());
    config[0] = name;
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
    door.SendCaller("X\r");
    EXPECT_TRUE(door.WaitCaller("reloads."));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("VESTIB.ERR"))) << ReadFile(Path("VESTIB.ERR"));
  }

  std::string board_;
};

// A run takes seconds, but it may cross into the next minute.
::testing::AssertionResult OneOf(const std::string& text, const std::string& a, const std::string& b) {
  if (text == a || text == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" is neither \"" << a << "\" nor \"" << b << '"';
}

TEST_F(DropKindsE2ETest, DorInfoIsWrittenBack) {
  const std::string fixture = Fixture("dorinfo", "DORINFO1.DEF");
  UseDropFile("DORINFO1.DEF", fixture);
  CallerVisitsAndLeaves();

  Lines written = SplitCrLf(ReadFile(Path("DORINFO1.DEF")));
  Lines expected = SplitCrLf(fixture);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(OneOf(written[12 - 1], " 45", " 44")) << "the time left, with its sign place";
  expected[11 - 1] = " 30";
  expected[12 - 1] = written[12 - 1];
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
}

TEST_F(DropKindsE2ETest, CallInfoIsWrittenBack) {
  Lines fixture = SplitCrLf(Fixture("callinfo", "CALLINFO.BBS"));
  fixture[11 - 1] = ClockNow() + " 03/15/93";  // the caller logged on just now
  UseDropFile("CALLINFO.BBS", JoinCrLf(fixture));
  CallerVisitsAndLeaves();

  Lines written = SplitCrLf(ReadFile(Path("CALLINFO.BBS")));
  ASSERT_EQ(written.size(), 36u);
  EXPECT_EQ(written[2 - 1], "0") << "the speed code";
  EXPECT_TRUE(OneOf(written[5 - 1], "60", "59")) << "the time left";
  EXPECT_TRUE(OneOf(written[9 - 1], "0", "1")) << "the minutes used";
  Lines expected = fixture;
  expected[5 - 1] = written[5 - 1];
  expected[9 - 1] = written[9 - 1];
  EXPECT_EQ(written, expected) << "every other line as the BBS wrote it";
}

TEST_F(DropKindsE2ETest, ChainTxtIsLeftAlone) {
  const std::string fixture = Fixture("chaintxt", "CHAIN.TXT");
  UseDropFile("CHAIN.TXT", fixture);
  CallerVisitsAndLeaves();
  EXPECT_EQ(ReadFile(Path("CHAIN.TXT")), fixture);
}

}  // namespace
}  // namespace vestibar
