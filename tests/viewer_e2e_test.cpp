// The real program viewing a board file that someone with write access to
// the board's folder made hostile: a FIFO, a link to /dev/zero, 100 MB
// without a line end. The door must keep its memory small, tell the caller,
// and still end on SIGTERM with the drop file written back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;

// The most the door may ever have had resident, however big the file.
constexpr long kMemoryLimitKb = 16 * 1024;
// AddressSanitizer's own shadow memory and quarantine dwarf the door's: the
// limit is checked only in the ordinary build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

// The process's peak resident memory (VmHWM) in kB, -1 when unreadable.
long PeakResidentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

// True when DOOR.SYS was written back: line 17 holds the date in the door's
// own form (the example board's file has 03/15/93).
bool WrittenBack(const std::string& door_sys) {
  return door_sys.find("\r\n03-15-93\r\n") != std::string::npos;
}

class ViewerE2ETest : public ::testing::Test {
 protected:
  ViewerE2ETest() : board(MakeBoardCopy()), news(board + "/MAINNEWS.TXT") {
    std::filesystem::remove(news);
  }
  ~ViewerE2ETest() override { std::filesystem::remove_all(board); }

  // Starts the door for a remote caller, who reaches the menu and asks to
  // view the main board news.
  void StartViewing(DoorProcess& door) {
    ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue"));
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
    menu_seen = door.CallerBytes().size();
    door.SendCaller("1\r");
  }

  // The memory the door needed, then SIGTERM: it must end by itself and
  // write the drop file back.
  void EndsOnSigterm(DoorProcess& door) {
    const long peak = PeakResidentKb(door.Pid());
    ASSERT_GT(peak, 0);
    if (kMemoryMeasurable) {
      EXPECT_LT(peak, kMemoryLimitKb) << "peak resident memory in kB";
    }
    kill(door.Pid(), SIGTERM);
    EXPECT_EQ(door.Wait(), 0) << "ended by itself, not killed";
    EXPECT_TRUE(WrittenBack(ReadFile(board + "/DOOR.SYS")));
  }

  std::string board;
  std::string news;
  std::size_t menu_seen = 0;
};

TEST_F(ViewerE2ETest, FileThatIsNoRegularFileIsNotFound) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(news);
    std::filesystem::remove(board + "/DOOR.SYS");
    std::filesystem::copy_file(std::string(QUILLM_SOURCE_DIR) + "/examples/DOOR.SYS", board + "/DOOR.SYS");
    c.make(news);
    DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
    StartViewing(door);
    ASSERT_TRUE(door.WaitCaller("File not found!"));
    ASSERT_TRUE(door.WaitUntil([&] {
      return door.CallerBytes().find("Your Choice ?", menu_seen + 1) != std::string::npos;
    })) << "back at the menu";
    EndsOnSigterm(door);
  }
}

TEST_F(ViewerE2ETest, HundredMegabytesWithoutALineEndIsSentInPieces) {
  {
    std::ofstream out(news, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << chunk;
  }
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  StartViewing(door);
  // Well into the line, far past what the door reads at a time.
  ASSERT_TRUE(door.WaitUntil([&] { return door.CallerBytes().size() > menu_seen + (8 << 20); },
                             std::chrono::seconds(60)));
  EXPECT_EQ(door.CallerBytes().find("to Continue", menu_seen), std::string::npos) << "no page prompt yet";
  EndsOnSigterm(door);
  EXPECT_LT(door.CallerBytes().size(), menu_seen + (100 << 20)) << "SIGTERM ended the line early";
}

}  // namespace
}  // namespace vestibar
