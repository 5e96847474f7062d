// The real program waiting for a board file that another node holds: the
// caller is told, and a BBS ending the call (SIGTERM) or the caller hanging
// up ends the door at once, through its normal exit with the drop file
// written back, the typed entry kept and the board file as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "door/file_lock.h"
#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::CountOf;
using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;

TEST(LockWaitE2ETest, CallEndsDuringTheWaitForABoardFile) {
  const struct {
    const char* what;
    std::function<void(DoorProcess&)> end_call;
  } cases[] = {
      {"the BBS sends SIGTERM", [](DoorProcess& door) { kill(door.pid(), SIGTERM); }},
      {"the caller hangs up", [](DoorProcess& door) { door.CloseCaller(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string board = MakeBoardCopy();
    const std::string news = board + "/MAINNEWS.TXT";
    const std::string old_news = ReadFile(news);
    const std::string old_drop = ReadFile(board + "/DOOR.SYS");
    {
      // Another node is adding to the main news and does not let go.
      const FileLock other_node(news, {}, 0);
      DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
      ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
      door.SendCaller("\x1b[1;1R");
      ASSERT_TRUE(door.WaitCaller("to Continue"));
      door.SendCaller("\r");
      ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
      door.SendCaller("2\r");
      ASSERT_TRUE(door.WaitCaller("Subject > "));
      door.SendCaller("Held up\rwaiting text\r\r");
      ASSERT_TRUE(door.WaitCaller("Everything OK?"));
      door.SendCaller("Y\r");
      ASSERT_TRUE(door.WaitCaller("Signature Line"));
      door.SendCaller("Ada\r");
      ASSERT_TRUE(door.WaitCaller("Waiting for another node to finish with MAINNEWS.TXT"));

      c.end_call(door);
      // Well inside the wait's own limit: the door did not sit it out.
      EXPECT_EQ(door.Wait(std::chrono::seconds(10)), 0);
    }
    EXPECT_EQ(ReadFile(news), old_news);
    const std::string drop = ReadFile(board + "/DOOR.SYS");
    EXPECT_NE(drop, old_drop) << "the drop file is written back";
    EXPECT_EQ(CountOf(drop, "\r\n"), 52u);

    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(board))
      if (entry.path().filename().string().starts_with("news-")) kept = ReadFile(entry.path());
    EXPECT_NE(kept.find("Subject: Held up"), std::string::npos);
    EXPECT_TRUE(kept.ends_with("waiting text\r\n\r\nAda\r\n\r\n")) << kept;
    const std::string log = ReadFile(board + "/VESTIB.ERR");
    EXPECT_NE(log.find("entry not added to MAINNEWS.TXT (the call ended while MAINNEWS.TXT was locked"),
              std::string::npos)
        << log;
    std::filesystem::remove_all(board);
  }
}

}  // namespace
}  // namespace vestibar
