// The real program on a clock that runs ten times too fast (libfaketime
// preloaded): a pause in the entry form and a caller who walks away take
// seconds instead of minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/door_process.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;

namespace fs = std::filesystem;

// Where Debian's libfaketime package put the library on this machine.
std::string FakeTimeLibrary() {
  const std::string name = "faketime/libfaketime.so.1";
  for (const char* dir : {"/usr/lib", "/usr/local/lib"}) {
    if (fs::exists(fs::path(dir) / name)) return (fs::path(dir) / name).string();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
      if (fs::exists(entry.path() / name)) return (entry.path() / name).string();
  }
  return {};
}

// The door's environment for a clock ten times too fast. A sanitizer build
// would refuse a library preloaded before its runtime; it is told not to.
std::map<std::string, std::string> FastClockEnv(const std::string& library) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", library},
          {"FAKETIME", "+0 x10"},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

TEST(FastClockE2ETest, PausedSubjectIsKeptAndAnIdleCallerIsTimedOut) {
  const std::string library = FakeTimeLibrary();
  ASSERT_FALSE(library.empty()) << "libfaketime is missing: tools/dev.sh deps installs it";
  const std::string board = MakeBoardCopy();
  const std::string old_news = ReadFile(board + "/MAINNEWS.TXT");
  {
    DoorProcess door(board,
                     {.arguments = {"QUILLM.CFG"}, .env = FastClockEnv(library), .caller_on_socket = true});
    // The cursor probe stays unanswered: the drop file says ANSI already,
    // and an answer later than the door's 2 s (0.2 s here) would be taken
    // as typing at the title screen.
    ASSERT_TRUE(door.WaitCaller("to Continue"));
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
    door.SendCaller("2\r");
    ASSERT_TRUE(door.WaitCaller("Subject > "));
    door.SendCaller("Half");
    // A minute of the door's clock later the half-typed subject is the
    // subject, shown in the form's header row.
    ASSERT_TRUE(door.WaitCaller("Subject: Half", 60s));
    // Should the first text line run out of time before this arrives, it
    // is asked again; nothing typed is lost either way.
    door.SendCaller("Line one\r\rY\r\r");
    ASSERT_TRUE(door.WaitCaller("Line one\0\r\n"s)) << "the updated file is shown";
    ASSERT_TRUE(door.EnterUntilMenu());
    const std::size_t at_menu = door.CallerBytes().size();

    // Nobody types any more: four minutes of the door's clock after the
    // last key the door says so and ends, with the menu never sent again.
    ASSERT_TRUE(door.WaitCaller("Keyboard timeout after 4.0 minutes . . .", 120s))
        << "after the menu the caller got: " << door.CallerBytes().substr(at_menu) << "\nVESTIB.ERR: "
        << ReadFile(board + "/VESTIB.ERR");
    EXPECT_EQ(door.Wait(60s), 0);
    const std::string after = door.CallerBytes().substr(at_menu);
    EXPECT_EQ(after.find("Your Choice"), std::string::npos);
    EXPECT_NE(after.find("reloads."), std::string::npos) << "the farewell";
  }

  const std::string news = ReadFile(board + "/MAINNEWS.TXT");
  ASSERT_GT(news.size(), old_news.size());
  const std::string entry = news.substr(0, news.size() - old_news.size());
  EXPECT_EQ(news.substr(entry.size()), old_news);
  const std::string rule(79, '\xCD');
  const std::size_t header_end = entry.find("\r\n", 83);
  ASSERT_NE(header_end, std::string::npos) << entry;
  EXPECT_TRUE(entry.substr(0, header_end).ends_with(std::string(13, ' ') + "Subject: Half")) << entry;
  EXPECT_EQ(entry.substr(header_end), "\r\n" + rule + "\r\n\r\nLine one\r\n\r\n");
  fs::remove_all(board);
}

}  // namespace
}  // namespace vestibar
