// The real program, started the way a BBS starts it, driven as a caller and
// as the sysop.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/door_process.h"
#include "support/temp_dir.h"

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
  EXPECT_EQ(lines[18], "60") << "line 19 is the time left: nothing used in under a minute";
  EXPECT_EQ(lines[9], "Ada Lovelace");
}

TEST_F(DoorE2ETest, CarrierDropAtTheMenu) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  CallerReachesMenu(door);
  door.CloseCaller();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.CallerBytes().find("Thank you"), std::string::npos) << "no farewell";
  EXPECT_EQ(Lines("DOOR.SYS").size(), 52u) << "the drop file is written back";
  EXPECT_EQ(Lines("DOOR.SYS")[18], "60");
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
