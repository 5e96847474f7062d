// The real program on a PCBoard board: PCBOARD.SYS as the drop file, with
// PCBOARD.DAT and a users file of three callers beside it.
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

// PCBOARD.SYS offsets the test sets or looks at.
constexpr int kSysDisplay = 0;
constexpr int kSysExitFlag = 8;
constexpr int kSysGraphics = 11;
constexpr int kSysSpeed = 18;
constexpr int kSysUserRecord = 23;
constexpr int kSysLogonMinute = 52;
constexpr int kSysMinutesUsed = 54;
constexpr int kSysLogonTime = 56;
constexpr int kSysText80 = 80;  // 4 characters the writer only tidies
constexpr int kSysUserName = 84;
constexpr int kSysTimeLeft = 109;
constexpr int kSysNode = 111;
constexpr int kSysComPort = 125;
// Users-file record offsets.
constexpr int kUserCity = 25;
constexpr int kUserLastOn = 87;
constexpr int kUserLevel = 107;

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251 + 1);
  return bytes;
}

void Put(std::string& image, std::size_t offset, std::string_view bytes) { image.replace(offset, bytes.size(), bytes); }

std::string Int16(int value) {
  const auto bits = static_cast<unsigned>(value) & 0xFFFF;
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

class PcBoardE2ETest : public ::testing::Test {
 protected:
  PcBoardE2ETest() : board(MakeBoardCopy()) {
    // The board's configuration names PCBOARD.SYS instead of DOOR.SYS.
    std::string config = ReadFile(board + "/QUILLM.CFG");
    WriteFile(board + "/QUILLM.CFG", "PCBOARD.SYS" + config.substr(config.find("\r\n")));

    sys = Pattern(128, 1);
    Put(sys, kSysDisplay, "-1 0 0 0 ");
    Put(sys, kSysGraphics, "Y");
    Put(sys, kSysSpeed, "2400 ");
    Put(sys, kSysUserRecord, Int16(2));
    Put(sys, kSysLogonMinute, Int16(0));
    Put(sys, kSysLogonTime, "00:00");
    Put(sys, kSysText80, "  7 ");
    Put(sys, kSysUserName, "ADA LOVELACE             ");
    Put(sys, kSysTimeLeft, Int16(60));
    Put(sys, kSysNode, std::string(1, '\1'));
    Put(sys, kSysComPort, "1");
    WriteFile(board + "/PCBOARD.SYS", sys);

    caller = Pattern(400, 2);
    Put(caller, kUserCity, " Springfield            ");
    Put(caller, kUserLastOn, "930315");
    Put(caller, kUserLevel, std::string(1, '\x6e'));
    users = Pattern(400, 3) + caller + Pattern(400, 4);
    WriteFile(board + "/USERS", users);

    // Paths relative to the board, where the door runs.
    std::string dat;
    for (int line = 1; line <= 119; ++line) dat += (line == 29 ? "USERS" : line == 30 ? "CALLER" : "") + std::string("\r\n");
    WriteFile(board + "/PCBOARD.DAT", dat);
  }
  ~PcBoardE2ETest() override { std::filesystem::remove_all(board); }

  std::string board, sys, caller, users;
};

TEST_F(PcBoardE2ETest, CallerLeavesFromTheMenuAndTheBoardFilesArePatched) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .console_on_pty = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "the door asks for the cursor position";
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue")) << "title screen";
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";

  // The sysop asks the board for the next caller (Alt-N), then opens the key
  // help, whose PCBoard legend shows once both keys have been taken.
  door.SendConsole("\x1bn");
  door.SendConsole("\x1bOH");
  ASSERT_TRUE(door.WaitConsole("ALT-N = NEXT"));

  door.SendCaller("X\r");
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);

  const std::string users_after = ReadFile(board + "/USERS");
  ASSERT_EQ(users_after.size(), users.size());
  EXPECT_EQ(users_after.substr(0, 400), users.substr(0, 400)) << "the record before the caller's";
  EXPECT_EQ(users_after.substr(800), users.substr(800)) << "the record after the caller's";
  std::string patched = caller;
  Put(patched, kUserCity, "Springfield             ");
  EXPECT_EQ(users_after.substr(400, 400), patched) << "the caller's record, its city stripped";

  std::string sys_after = ReadFile(board + "/PCBOARD.SYS");
  ASSERT_EQ(sys_after.size(), 128u);
  EXPECT_EQ(sys_after[kSysExitFlag], 'N');
  const int time_left = static_cast<unsigned char>(sys_after[kSysTimeLeft]);
  EXPECT_TRUE(time_left == 60 || time_left == 59) << "the time left, a minute at most gone: " << time_left;
  // The minutes used and the time left depend on the clock; every other byte
  // goes back as it was.
  std::string expected = sys;
  Put(expected, kSysExitFlag, "N");
  Put(expected, kSysMinutesUsed, sys_after.substr(kSysMinutesUsed, 2));
  Put(expected, kSysTimeLeft, sys_after.substr(kSysTimeLeft, 2));
  Put(expected, kSysText80, "7   ");
  EXPECT_EQ(sys_after, expected);
  EXPECT_FALSE(std::filesystem::exists(board + "/CALLER1")) << "only a goodbye is logged";
}

}  // namespace
}  // namespace vestibar
