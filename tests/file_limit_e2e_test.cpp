// The real program under a file size limit (ulimit -f) it reaches: writes
// past the limit are errors the door handles, never SIGXFSZ killing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;
using testing::WriteFile;

// The drop file write-back goes past the limit, which the error trap logs,
// and the log is already at the limit too: both writes fail, the door ends
// by itself and leaves both files as they were.
TEST(FileLimitE2ETest, WritesPastTheLimitAreErrorsNotASignal) {
  const std::string board = MakeBoardCopy();
  const std::string door_sys = ReadFile(board + "/DOOR.SYS");
  constexpr long kLimit = 200;
  ASSERT_GT(door_sys.size(), static_cast<std::size_t>(kLimit));
  const std::string full_log(kLimit, '-');
  WriteFile(board + "/VESTIB.ERR", full_log);
  {
    DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .file_size_limit = kLimit});
    ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue"));
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
    door.SendCaller("X\r");
    EXPECT_EQ(door.Wait(), 0) << "a normal end, not death by a signal";
  }
  EXPECT_EQ(ReadFile(board + "/DOOR.SYS"), door_sys);
  EXPECT_EQ(ReadFile(board + "/VESTIB.ERR"), full_log);
  std::filesystem::remove_all(board);
}

}  // namespace
}  // namespace vestibar
