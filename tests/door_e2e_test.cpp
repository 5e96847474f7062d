// The real program, started the way a BBS starts it, driven as a caller and
// as the sysop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::DoorRun;
using testing::MakeBoardCopy;
using testing::ReadFile;

class DoorE2ETest : public ::testing::Test {
 protected:
  DoorE2ETest() : board(MakeBoardCopy()) {}
  ~DoorE2ETest() override { std::filesystem::remove_all(board); }
  std::string File(const std::string& name) { return ReadFile(board + "/" + name); }

  // Lines of a CR LF file.
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    const std::string bytes = File(name);
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  // A remote caller answers the ANSI probe and gets to the menu.
  void CallerReachesMenu(DoorProcess& door) {
    ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "the door asks for the cursor position";
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue")) << "title screen";
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";
  }

  std::string board;
};

TEST_F(DoorE2ETest, LocalRunFromTitleToExit) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG", "LOCAL"}, .console_on_pty = true});
  ASSERT_TRUE(door.WaitConsole("Continue"));
  door.SendConsole("\r");
  ASSERT_TRUE(door.WaitConsole("Your Choice"));
  door.SendConsole("x\r");
  EXPECT_TRUE(door.WaitConsole("Returning you to DOS"));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(File("DOOR.SYS"), ReadFile(std::string(QUILLM_SOURCE_DIR) + "/examples/DOOR.SYS"))
      << "a local run writes nothing back";
}

TEST_F(DoorE2ETest, RemoteCallerWithDoorSys) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  CallerReachesMenu(door);
  EXPECT_NE(door.CallerBytes().find("Main Board News"), std::string::npos);
  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.CallerBytes().find("Thank you for using \x1b[0m\x1b[1;31;40mQuillmere"), std::string::npos);

  const auto lines = Lines("DOOR.SYS");
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[16], "03-15-93") << "the date comes back in the door's form";
  // Line 19 is the time left of the hour: a run may cross a minute boundary.
  EXPECT_TRUE(lines[18] == "60" || lines[18] == "59") << lines[18];
  EXPECT_EQ(lines[9], "Ada Lovelace");
}

TEST_F(DoorE2ETest, CarrierDropAtTheMenu) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  CallerReachesMenu(door);
  door.CloseCaller();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.CallerBytes().find("Thank you"), std::string::npos) << "no farewell";
  EXPECT_EQ(Lines("DOOR.SYS").size(), 52u) << "the drop file is written back";
  const std::string left = Lines("DOOR.SYS")[18];
  EXPECT_TRUE(left == "60" || left == "59") << left;
}

TEST_F(DoorE2ETest, SysopPressesF8) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .console_on_pty = true});
  CallerReachesMenu(door);
  door.SendConsole("\x1b[19~");  // F8 on an xterm
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(Lines("DOOR.SYS").size(), 52u);
}

}  // namespace
}  // namespace vestibar

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;

// The sysop, calling in remotely, adds a news entry and a security block and
// reads both files back.
TEST(SysopWorkE2ETest, AddAndViewNewsAndSecurity) {
  const std::string board = MakeBoardCopy();
  const std::string old_news = ReadFile(board + "/MAINNEWS.TXT");
  const std::string old_security = ReadFile(board + "/SECURITY.TXT");
  {
    DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
    ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue"));
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?"));

    door.SendCaller("2\r");
    ASSERT_TRUE(door.WaitCaller("Subject > "));
    door.SendCaller("Spring meeting\rline one\rline two\rline three\r\r");
    ASSERT_TRUE(door.WaitCaller("Everything OK?"));
    door.SendCaller("Y\r");
    ASSERT_TRUE(door.WaitCaller("Signature Line"));
    door.SendCaller("Ada, sysop\r");
    ASSERT_TRUE(door.WaitCaller("Ada, sysop\0\r\n"s)) << "the updated file is shown, signature and all";
    ASSERT_TRUE(door.EnterUntilMenu());

    door.SendCaller("5\r");
    ASSERT_TRUE(door.WaitCaller("15 lines max!"));
    door.SendCaller("Level 20 opens the poetry room.\rGuests stay at level 10.\r\r");
    ASSERT_TRUE(door.WaitCaller("Guests stay at level 10.\0\r\n"s));
    ASSERT_TRUE(door.EnterUntilMenu());

    const std::size_t before_views = door.CallerBytes().size();
    door.SendCaller("1\r");
    ASSERT_TRUE(door.EnterUntilMenu());
    door.SendCaller("4\r");
    ASSERT_TRUE(door.EnterUntilMenu());
    door.SendCaller("X\r");
    EXPECT_EQ(door.Wait(), 0);
    const std::string views = door.CallerBytes().substr(before_views);
    EXPECT_LT(views.find("Subject: Spring meeting"), views.find("The board is open again"))
        << "the new entry is read first";
    EXPECT_LT(views.find("Level 20 opens"), views.find("Level 110 opens"));
  }

  const std::string news = ReadFile(board + "/MAINNEWS.TXT");
  const std::string rule(79, '\xCD');
  ASSERT_GT(news.size(), old_news.size());
  const std::string entry = news.substr(0, news.size() - old_news.size());
  EXPECT_EQ(news.substr(entry.size()), old_news) << "the old text follows unchanged";
  EXPECT_EQ(entry.substr(0, 83), "\r\n" + rule + "\r\n");
  // MM-DD-YYYY, 3 blanks, HH:MM:SS, 13 blanks, the subject.
  const std::string header = entry.substr(83, entry.find("\r\n", 83) - 83);
  EXPECT_EQ(header.size(), 10 + 3 + 8 + 13 + 23u) << header;
  EXPECT_EQ(header.substr(2, 1) + header.substr(5, 1) + header.substr(10, 3), "--   ");
  EXPECT_EQ(header.substr(21), std::string(13, ' ') + "Subject: Spring meeting");
  EXPECT_EQ(entry.substr(83 + header.size()),
            "\r\n" + rule + "\r\n\r\nline one\r\nline two\r\nline three\r\n\r\nAda, sysop\r\n\r\n");

  EXPECT_EQ(ReadFile(board + "/SECURITY.TXT"),
            "\r\nLevel 20 opens the poetry room.\r\nGuests stay at level 10.\r\n\r\n" + old_security);
  std::filesystem::remove_all(board);
}

}  // namespace
}  // namespace vestibar
