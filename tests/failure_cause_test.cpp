// Every way start-up ends on a failure leaves its cause in words (the file
// or line, the step, the system's reason): in VESTIB.ERR after the error
// line, or after a dated line where there is no error number, and the same
// words in the system log. A caller whose line is open hears that the door
// could not start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/run.h"
#include "door/vestib.h"
#include "platform/posix_link.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::ReadFile;
using testing::ScopedChdir;
using testing::TempDir;
using testing::TestDoor;
using testing::WriteFile;

const std::string kConfig = "DOOR.SYS\r\nBBS\r\nAda\r\nQuill\r\n";
const std::string kDoorSys =
    "COM2:\r\n19200\r\n8\r\n3\r\n19200\r\nY\r\nN\r\nY\r\nN\r\nJohn Doe\r\n"
    "Springfield\r\n\r\n\r\n\r\n100\r\n7\r\n03/15/93\r\n3600\r\n60\r\nGR\r\n";
const std::string kCouldNotStart = "\r\nThe door could not start. Please tell the sysop.\r\n";

class FailureCauseTest : public ::testing::Test {
 protected:
  // The door as main() builds it, on fakes, with the system log recorded.
  void Prepare(TestDoor& t) {
    t.door.link.reset();
    Door& door = t.door;
    door.make_link = [&door](int com_port) { return MakeLink(door.link_choice.setting, com_port); };
    door.system_log = [this](const std::string& cause) { system_log.push_back(cause); };
  }
  std::vector<std::string> system_log;
};

TEST_F(FailureCauseTest, StartUpFailuresNameTheirCause) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string config;   // QUILLM.CFG, none when empty
    std::string drop;     // DOOR.SYS: "" none, "dir" a folder of that name
    std::string link;     // VESTIBAR_LINK
    std::string first;    // the first log line up to its date
    std::string cause;
  } cases[] = {
      {"missing configuration", {"MISSING.CFG"}, "", "", "", "Vestibar: ERROR #  53  in Line 10  ON ",
       "cannot open the configuration file MISSING.CFG: No such file or directory"},
      {"no configuration name", {}, "", "", "", "Vestibar: ENDED ON ",
       "no configuration file was named on the command line"},
      {"configuration too short", {"QUILLM.CFG"}, "DOOR.SYS\r\nBBS\r\n", "", "",
       "Vestibar: ERROR #  62  in Line 11  ON ",
       "the configuration file QUILLM.CFG ends after line 2; the door needs more lines"},
      {"missing drop file", {"QUILLM.CFG"}, kConfig, "", "", "Vestibar: ERROR #  53  in Line 30  ON ",
       "cannot open the drop file DOOR.SYS: No such file or directory"},
      {"drop file that is a folder", {"QUILLM.CFG"}, kConfig, "dir", "", "Vestibar: ERROR #  53  in Line 30  ON ",
       "cannot open the drop file DOOR.SYS: Is a directory"},
      // An escape sequence in a name must not reach the sysop's terminal
      // when the log is shown.
      {"unknown drop-file name", {"QUILLM.CFG"}, "\x1b[2JDOOR.SY\r\nBBS\r\nA\r\nB\r\n", "", "",
       "Vestibar: ENDED ON ",
       "line 1 of the configuration file QUILLM.CFG names the drop file \"?[2JDOOR.SY\", a kind the door "
       "cannot read (see the list of drop files)"},
      {"caller's line cannot be opened", {"QUILLM.CFG"}, kConfig, kDoorSys, "/nonexistent/ttyQ",
       "Vestibar: ERROR #  68  in Line 16  ON ",
       "cannot open the caller's line /nonexistent/ttyQ: No such file or directory"},
      {"caller's line that names nothing", {"QUILLM.CFG"}, kConfig, kDoorSys, "fd:x",
       "Vestibar: ERROR #  68  in Line 16  ON ",
       "the caller's line (fd:x) cannot be opened: it names no stdio, fd:N or device"},
      // Ends through the door's exit, which writes no line of its own.
      {"FOSSIL mode without a line", {"QUILLM.CFG", "/FD"}, kConfig, kDoorSys, "/nonexistent/ttyQ",
       "Vestibar: ENDED ON ",
       "FOSSIL mode (/FD): the caller's line /nonexistent/ttyQ cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    if (!c.config.empty()) WriteFile("QUILLM.CFG", c.config);
    if (c.drop == "dir") std::filesystem::create_directory("DOOR.SYS");
    else if (!c.drop.empty()) WriteFile("DOOR.SYS", c.drop);
    if (c.link.empty()) unsetenv("VESTIBAR_LINK");
    else setenv("VESTIBAR_LINK", c.link.c_str(), 1);
    system_log.clear();
    TestDoor t;
    Prepare(t);
    t.door.arguments = c.arguments;
    EXPECT_EQ(RunDoor(t.door, DoorStart), 0) << c.what;

    const std::string log = ReadFile("VESTIB.ERR");
    const auto end_of_first = log.find("\r\n");
    ASSERT_NE(end_of_first, std::string::npos) << c.what;
    EXPECT_EQ(log.substr(0, c.first.size()), c.first) << c.what;
    EXPECT_EQ(log.substr(end_of_first + 2), "Vestibar: " + c.cause + "\r\n") << c.what;
    EXPECT_EQ(system_log, std::vector<std::string>{c.cause}) << c.what;
  }
  unsetenv("VESTIBAR_LINK");
}

// The caller hears one plain line when the door fails while starting with
// the line open, and nothing once the door has started or before its line
// was opened.
TEST_F(FailureCauseTest, CallerIsToldOnlyWhileTheDoorStarts) {
  struct Case {
    const char* what;
    bool write_drop_file;
    bool started;
    std::string heard;
  } cases[] = {
      {"application's lines missing", true, false, kCouldNotStart},
      {"a failure once the door has started", true, true, ""},
      {"no line open yet", false, false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    WriteFile("QUILLM.CFG", kConfig);
    if (c.write_drop_file) WriteFile("DOOR.SYS", kDoorSys);
    TestDoor t;
    Prepare(t);
    testing::FakeLink* link = nullptr;
    t.door.make_link = [&link](int) {
      auto fake = std::make_unique<testing::FakeLink>();
      link = fake.get();
      return fake;
    };
    t.door.arguments = {"QUILLM.CFG"};
    EXPECT_EQ(RunDoor(t.door, [&c](Door& door) {
                DoorStart(door);
                door.started = c.started;
                ReadConfigLine(door, 100);  // the application's first line
              }),
              0);
    EXPECT_EQ(link ? link->sent : "", c.heard) << c.what;
  }
}

// A dry run reads as start-up does but opens no line and writes no log.
TEST_F(FailureCauseTest, DryRunOpensNothingAndLogsNothing) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  WriteFile("QUILLM.CFG", kConfig);
  WriteFile("DOOR.SYS", kDoorSys);
  TestDoor t;
  Prepare(t);
  bool made_link = false;
  t.door.make_link = [&made_link](int) {
    made_link = true;
    return std::make_unique<testing::FakeLink>();
  };
  t.door.check_only = true;
  t.door.arguments = {"QUILLM.CFG"};
  bool returned = false;
  RunDoor(t.door, [&returned](Door& door) {
    DoorStart(door);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_FALSE(made_link);
  EXPECT_EQ(t.door.state.UserName, "John Doe");

  std::filesystem::remove("DOOR.SYS");
  TestDoor again;
  Prepare(again);
  again.door.check_only = true;
  again.door.arguments = {"QUILLM.CFG"};
  EXPECT_EQ(RunDoor(again.door, DoorStart), 0);
  EXPECT_EQ(again.door.failure, "cannot open the drop file DOOR.SYS: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists("VESTIB.ERR"));
  EXPECT_TRUE(system_log.empty());
}

}  // namespace
}  // namespace vestibar
