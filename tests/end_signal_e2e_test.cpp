// The real program told to end by a signal while it has no caller's line to
// report it: a door whose drop file reads as local (the BBS's SIGTERM
// during one of its pauses) and a LOCAL run (SIGTERM or the sysop's
// terminal going away). Each leaves through the door's exit, not killed.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::CountOf;
using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;
using testing::WriteFile;

TEST(EndSignalE2ETest, LocalDoorWritesItsDropFileBack) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    const std::string board = MakeBoardCopy();
    // Port COM0: the sysop at the console, no line; and no main news.
    std::string drop = ReadFile(board + "/DOOR.SYS");
    drop.replace(0, 5, "COM0:");
    WriteFile(board + "/DOOR.SYS", drop);
    std::filesystem::remove(board + "/MAINNEWS.TXT");
    {
      DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .console_on_pty = true});
      ASSERT_TRUE(door.WaitConsole("Continue"));
      door.SendConsole("\r");
      ASSERT_TRUE(door.WaitConsole("Your Choice"));
      door.SendConsole("1\r");
      ASSERT_TRUE(door.WaitConsole("I could not find"));  // shown for 2 seconds
      kill(door.pid(), signal_number);
      EXPECT_EQ(door.Wait(), 0) << "the door was killed instead of leaving through its exit";
    }
    const std::string written = ReadFile(board + "/DOOR.SYS");
    EXPECT_NE(written, drop) << "the drop file is written back";
    EXPECT_EQ(CountOf(written, "\r\n"), 52u);
    std::filesystem::remove_all(board);
  }
}

TEST(EndSignalE2ETest, LocalRunReturnsToTheShell) {
  const std::string board = MakeBoardCopy();
  {
    DoorProcess door(board, {.arguments = {"QUILLM.CFG", "LOCAL"}, .console_on_pty = true});
    ASSERT_TRUE(door.WaitConsole("Continue"));
    door.SendConsole("\r");
    ASSERT_TRUE(door.WaitConsole("Your Choice"));
    kill(door.pid(), SIGTERM);
    EXPECT_TRUE(door.WaitConsole("Returning you to DOS"));
    EXPECT_EQ(door.Wait(), 0);
  }
  std::filesystem::remove_all(board);
}

}  // namespace
}  // namespace vestibar
