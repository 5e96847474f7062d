// The door under today's BBSes: a DOOR32.SYS telnet socket with a client
// that negotiates, a DOOR32.SYS stdio door, and a "COM0" DOOR.SYS made
// remote by VESTIBAR_LINK.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using namespace std::string_literals;
using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;
using testing::WriteFile;

constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0', WILL = '\xfb', DO = '\xfd';

class TodaysBbsTest : public ::testing::Test {
 protected:
  TodaysBbsTest() : board(MakeBoardCopy()) {}
  ~TodaysBbsTest() override { std::filesystem::remove_all(board); }
  void UseDropFile(const std::string& name, const std::string& content) {
    std::string config = ReadFile(board + "/QUILLM.CFG");
    config.replace(0, config.find("\r\n"), name);
    WriteFile(board + "/QUILLM.CFG", config);
    WriteFile(board + "/" + name, content);
  }
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    const std::string bytes = ReadFile(board + "/" + name);
    for (std::size_t at = 0, end; at < bytes.size(); at = end + 2) {
      end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
    }
    return lines;
  }
  std::string board;
};

TEST_F(TodaysBbsTest, Door32TelnetSocketWithANegotiatingClient) {
  UseDropFile("door32.sys", "2\r\n3\r\n115200\r\nTest BBS 1.0\r\n7\r\nAda Lovelace\r\nada\r\n110\r\n60\r\n1\r\n2\r\n");
  // A title holding 0xFF (a non-breaking blank in CP437) goes out doubled.
  std::string config = ReadFile(board + "/QUILLM.CFG");
  config.replace(config.find("Sysop Notes"), 11, "Sysop\xffNotes");
  WriteFile(board + "/QUILLM.CFG", config);

  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .link_in_env = false});
  ASSERT_TRUE(door.WaitCaller("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00"s)) << "WILL ECHO, WILL SGA, WILL BINARY";
  // The client agrees, asks about terminal type and sends a window size.
  door.SendCaller("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r\0"s);  // telnet's Enter
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  EXPECT_NE(door.CallerBytes().find("View Sysop\xff\xffNotes"), std::string::npos) << "0xFF doubled";
  EXPECT_NE(door.CallerBytes().find("\xff\xfe\x18"s), std::string::npos) << "DONT TTYPE answered";

  // A subject typed with telnet commands inside it.
  door.SendCaller("2\r\0"s);
  ASSERT_TRUE(door.WaitCaller("Subject > "));
  door.SendCaller("Tel"s + IAC + SB + "\x18\x00xterm"s + IAC + SE + "net" + IAC + "\xf1" + " day\r\0"s);
  door.SendCaller("one line\r\n\r\0"s);
  ASSERT_TRUE(door.WaitCaller("Everything OK?"));
  door.SendCaller("y\r\0\r\0"s);  // no signature
  ASSERT_TRUE(door.EnterUntilMenu("\r\0"s));
  door.SendCaller("x\r\0"s);
  EXPECT_EQ(door.Wait(), 0);

  const std::string news = ReadFile(board + "/MAINNEWS.TXT");
  EXPECT_NE(news.find("Subject: Telnet day\r\n"), std::string::npos) << "no IAC sequence reached the line";
  EXPECT_NE(news.find("\r\n\r\none line\r\n\r\n"), std::string::npos) << "CR LF is one Enter";
  EXPECT_EQ(ReadFile(board + "/door32.sys").substr(0, 3), "2\r\n") << "DOOR32.SYS is never written back";
}

TEST_F(TodaysBbsTest, Door32StdioDoor) {
  UseDropFile("DOOR32.SYS", "2\r\n-1\r\n0\r\nTest BBS\r\n1\r\nAda\r\nada\r\n10\r\n30\r\n1\r\n1\r\n");
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_stdio = true, .link_in_env = false});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  EXPECT_EQ(door.CallerBytes().find('\xff'), std::string::npos) << "no telnet on a stdio door";
  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
}

TEST_F(TodaysBbsTest, Com0DoorSysMadeRemoteByVestibarLink) {
  std::string doorsys = ReadFile(board + "/DOOR.SYS");
  doorsys.replace(0, 5, "COM0:");
  UseDropFile("DOOR.SYS", doorsys);
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_stdio = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "a remote door on stdio, COM0 or not";
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  const auto lines = Lines("DOOR.SYS");
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM0:") << "written back as read";
  EXPECT_EQ(lines[1], "38400");
  EXPECT_TRUE(lines[18] == "60" || lines[18] == "59") << "the minutes left, a minute boundary or not: " << lines[18];
}


// quillm loads its telnet filter from a module: a copy of the program
// without it must not talk to a telnet client as if to a raw line.
TEST_F(TodaysBbsTest, TelnetLineRefusedWhenTheFilterCannotBeLoaded) {
  UseDropFile("door32.sys", "2\r\n3\r\n115200\r\nTest BBS 1.0\r\n7\r\nAda Lovelace\r\nada\r\n110\r\n60\r\n1\r\n2\r\n");
  const std::string alone = board + "/bin/quillm";  // no modules beside it
  std::filesystem::create_directory(board + "/bin");
  std::filesystem::copy_file(QUILLM_BINARY, alone);

  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .link_in_env = false,
                           .program = alone});
  const std::string error_log = board + "/VESTIB.ERR";
  ASSERT_TRUE(door.WaitUntil([&] { return std::filesystem::exists(error_log); }));
  EXPECT_NE(ReadFile(error_log).find("cannot open the caller's line"), std::string::npos) << ReadFile(error_log);
  // Offers would have gone out before the failure was logged.
  EXPECT_FALSE(door.WaitCaller("\xff\xfb\x01"s, std::chrono::milliseconds(100))) << "no telnet offer without the filter";
}

}  // namespace
}  // namespace vestibar
