// Deleting a board file with the real program: the question first, No by
// default, and the old text kept beside the file.
#include <gtest/gtest.h>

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

TEST(DeleteE2ETest, AsksFirstAndKeepsTheOldText) {
  const std::string board = MakeBoardCopy();
  const std::string news = board + "/MAINNEWS.TXT";
  const std::string old = ReadFile(news);
  {
    DoorProcess door(board, {.arguments = {"QUILLM.CFG"},
                             .env = {{"QUILLMERE_LOG", board + "/history.log"}},
                             .caller_on_socket = true});
    const auto shown = [&door](const std::string& text) { return CountOf(door.CallerBytes(), text); };
    const auto wait_shown = [&](const std::string& text, std::size_t times) {
      return door.WaitUntil([&] { return shown(text) >= times; });
    };
    ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue"));
    door.SendCaller("\r");
    ASSERT_TRUE(wait_shown("Your Choice ?", 1));

    door.SendCaller("3\r");
    ASSERT_TRUE(wait_shown("Are you sure?", 1));
    const std::string question = door.CallerBytes().substr(door.CallerBytes().rfind("Delete "));
    EXPECT_NE(question.find("MAINNEWS.TXT"), std::string::npos);
    EXPECT_NE(question.find(", " + std::to_string(old.size()) + " bytes?"), std::string::npos);
    door.SendCaller("\r");  // the default
    ASSERT_TRUE(wait_shown("Your Choice ?", 2));
    EXPECT_EQ(ReadFile(news), old);

    door.SendCaller("3\r");
    ASSERT_TRUE(wait_shown("Are you sure?", 2));
    door.SendCaller("y\r");
    ASSERT_TRUE(wait_shown("Deleted.", 1));
    ASSERT_TRUE(wait_shown("Your Choice ?", 3));
    door.SendCaller("X\r");
    EXPECT_EQ(door.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(news));
  EXPECT_EQ(ReadFile(news + ".bak"), old);
  const std::string log = ReadFile(board + "/history.log");
  EXPECT_EQ(CountOf(log, "\r\n"), 1u) << log;
  EXPECT_NE(log.find("\tAda Lovelace\tdelete\tMAINNEWS.TXT\t" + std::to_string(old.size()) + "\t0\r\n"),
            std::string::npos)
      << log;
  std::filesystem::remove_all(board);
}

}  // namespace
}  // namespace vestibar
