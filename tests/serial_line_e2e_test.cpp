// The real program on a serial-style line that it opens by path (a pty
// stands in for the port), as a BBS without a descriptor to hand down
// starts it.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/door_process.h"

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;

// What `stty -a` says of the line: every setting, as a sysop would compare.
std::string SttyAll(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("stty -a -F " + path + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  char chunk[512];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

class SerialLineE2ETest : public ::testing::Test {
 protected:
  SerialLineE2ETest() : board(MakeBoardCopy()) {}
  ~SerialLineE2ETest() override { std::filesystem::remove_all(board); }

  std::string board;
};

// A caller pauses the screen with Ctrl-S and goes on with Ctrl-Q; at the end
// the BBS finds its port with every setting it had before the door.
TEST_F(SerialLineE2ETest, CallerPausesWithXoffAndTheLineIsLeftAsFound) {
  std::string before;
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_pty = true,
                           .before_start = [&](const std::string& path) {
                             // A serial port's usual start: its close hangs up.
                             ASSERT_EQ(std::system(("stty -F " + path + " hupcl").c_str()), 0);
                             before = SttyAll(path);
                           }});
  ASSERT_NE(before.find(" hupcl"), std::string::npos) << before;

  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  const std::string while_open = SttyAll(door.CallerPtyPath());
  EXPECT_NE(while_open, before) << "the door sets the line up while it runs";
  EXPECT_NE(while_open.find("-hupcl"), std::string::npos) << while_open;

  // The news screen is held for a good while, and nothing is lost.
  const std::size_t shown = door.CallerBytes().size();
  const auto news_shown = [&] { return door.CallerBytes().find("to Continue", shown) != std::string::npos; };
  door.SendCaller("\x13" "1\r");
  EXPECT_FALSE(door.WaitUntil(news_shown, std::chrono::milliseconds(1500)));
  EXPECT_EQ(door.CallerBytes().size(), shown) << "output went on under XOFF";
  door.SendCaller("\x11");
  ASSERT_TRUE(door.WaitUntil(news_shown));
  ASSERT_TRUE(door.EnterUntilMenu());

  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(SttyAll(door.CallerPtyPath()), before);
}

}  // namespace
}  // namespace vestibar
