// The sysop's console for a door without a terminal, end to end: the real
// door with a caller on a socket pair, and the real vestibar-console in
// 80x25 tmux panes, as a sysop runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/local_screen.h"
#include "platform/cp437.h"
#include "support/console_peer.h"
#include "support/door_process.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/unprivileged.h"

namespace vestibar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConsolePeer;
using testing::DoorProcess;
using testing::DoorRun;
using testing::PaneCell;
using testing::ReadFile;
using testing::Tmux;

// PC colour number to the ANSI colour a terminal shows for it.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How the console shows one cell of the door's screen on a 256-colour
// terminal: the glyph (or "?" where the terminal would give it two
// columns), bright foregrounds as colours 8-15, blink as blink.
PaneCell Shown(const Cell& cell) {
  const char32_t glyph = Cp437ToUnicode(cell.ch);
  PaneCell shown;
  shown.ch = glyph >= 0x80 && ::wcwidth(static_cast<wchar_t>(glyph)) != 1 ? U'?' : glyph;
  shown.fg = kPcToAnsi[cell.attr & 0x07] + (cell.attr & 0x08 ? 8 : 0);
  shown.bg = kPcToAnsi[(cell.attr >> 4) & 0x07];
  shown.blink = (cell.attr & 0x80) != 0;
  return shown;
}

// Where the pane differs from the door's screen; empty when nowhere.
std::string Differences(const std::vector<std::vector<PaneCell>>& pane, const LocalScreen& door) {
  if (pane.size() != LocalScreen::kRows) return "the pane has " + std::to_string(pane.size()) + " rows";
  std::string differences;
  int shown = 0;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    if (pane[row - 1].size() != LocalScreen::kCols)
      return "row " + std::to_string(row) + " has " + std::to_string(pane[row - 1].size()) + " cells";
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const PaneCell want = Shown(door.At(row, col));
      const PaneCell& got = pane[row - 1][col - 1];
      if (got == want || shown++ >= 5) continue;
      differences += "row " + std::to_string(row) + " col " + std::to_string(col) + ": door U+" +
                     std::to_string(want.ch) + " " + std::to_string(want.fg) + "/" + std::to_string(want.bg) +
                     (want.blink ? " blink" : "") + ", pane U+" + std::to_string(got.ch) + " " +
                     std::to_string(got.fg) + "/" + std::to_string(got.bg) + (got.blink ? " blink" : "") +
                     (got.bold ? " bold" : "") + "\n";
    }
  }
  return shown == 0 ? "" : differences + std::to_string(shown) + " cells differ";
}

bool SameScreen(const LocalScreen& a, const LocalScreen& b) {
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col)
      if (a.At(row, col) != b.At(row, col)) return false;
  return true;
}

// The caller's screen as a terminal shows it, one row.
std::string CallerRow(const DoorProcess& door, int row) {
  std::string why;
  const auto screen = testing::RenderWithPyte(door.CallerBytes(), &why);
  if (!screen) return "(no emulator: " + why + ")";
  std::string text;
  for (const Cell& cell : (*screen)[row - 1]) text += static_cast<char>(cell.ch);
  return text;
}

// Answers the continue prompt after a chat or a shell and waits for the
// menu to be drawn again (cell runs, so "Your Choice" comes in pieces).
void BackToTheMenu(DoorProcess& door) {
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  const std::size_t seen = door.CallerBytes().size();
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitUntil([&] { return door.CallerBytes().find("our Choice ? (", seen) != std::string::npos; }));
}

class SysopConsoleE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is needed to run the console as a sysop does";
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~SysopConsoleE2ETest() override { fs::remove_all(board); }

  // The door with a remote caller, at its main menu.
  std::unique_ptr<DoorProcess> StartDoor(std::map<std::string, std::string> env = {}) {
    auto door = std::make_unique<DoorProcess>(board, DoorRun{.arguments = {"QUILLM.CFG"}, .env = env,
                                                             .caller_on_socket = true});
    EXPECT_TRUE(door->WaitCaller("\x1b[6n")) << "the ANSI probe";
    door->SendCaller("\x1b[1;1R");
    EXPECT_TRUE(door->WaitCaller("to Continue")) << "title screen";
    door->SendCaller("\r");
    EXPECT_TRUE(door->WaitCaller("Your Choice ?")) << "main menu";
    return door;
  }

  // vestibar-console as a sysop's shell would start it, in a clean
  // environment; `term` is what TERM says, whatever the pane really is.
  // tmux's own terminal type draws blanks as blanks (no erasing in colour),
  // so that every cell can be compared.
  std::string Console(const std::string& arguments, const std::string& term = "screen-256color") {
    return "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 SHELL=/bin/sh TERM=" + term +
           " VESTIBAR_RUNTIME_DIR=" + run_dir + " " VESTIBAR_CONSOLE_BINARY " " + arguments;
  }

  // The door's local screen as it stands: a console of the test's own
  // attaches, takes the first screen and leaves.
  std::optional<LocalScreen> DoorScreen() {
    ConsolePeer peer(run_dir + "/node1.sock");
    peer.Attach();
    if (!peer.WaitUntil([&] { return peer.screens > 0; })) return std::nullopt;
    return peer.screen;
  }

  // Waits until the pane shows the door's screen cell for cell, the door's
  // screen standing still meanwhile; the last differences when it never did.
  std::string PaneMatchesDoor(Tmux& tmux, const std::string& pane) {
    std::string differences = "the door showed no screen";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto before = DoorScreen();
      const auto cells = tmux.Cells(pane);
      const auto after = DoorScreen();
      if (before && after && SameScreen(*before, *after)) {
        differences = Differences(cells, *after);
        if (differences.empty()) return "";
      }
      std::this_thread::sleep_for(100ms);
    }
    return differences;
  }

  std::string board = testing::MakeBoardCopy();
  std::string run_dir = board + "/.run";
};

TEST_F(SysopConsoleE2ETest, WatchesAndDrivesTheDoorAndDetachesAndComesBack) {
  auto door = StartDoor();
  Tmux tmux;

  tmux.Start("list", Console(""));
  ASSERT_EQ(tmux.WaitExit("list"), 0);
  ASSERT_TRUE(tmux.WaitText("list", "Ada Lovelace", 15s, true));
  const std::string listing = tmux.Text("list", true);
  EXPECT_TRUE(std::regex_search(listing, std::regex(
      R"(\n1 +Quillmere 1\.2 +Ada Lovelace +(60|59) +[0-9]+ +[0-2][0-9]:[0-5][0-9]\n)")))
      << listing;

  tmux.Start("sysop", Console("1"));
  ASSERT_TRUE(tmux.WaitText("sysop", "Your Choice ?")) << tmux.Text("sysop");
  EXPECT_EQ(PaneMatchesDoor(tmux, "sysop"), "");

  // Home, as tmux sends it (ESC [ 1 ~) to a program whose TERM knows
  // another Home: the key legend, and nothing typed at the menu.
  const std::string caller_before = door->CallerBytes();
  tmux.Keys("sysop", {"Home"});
  ASSERT_TRUE(tmux.WaitText("sysop", "F3=Print[")) << tmux.Text("sysop");
  EXPECT_NE(tmux.Text("sysop").find("= Add Time"), std::string::npos);
  EXPECT_EQ(PaneMatchesDoor(tmux, "sysop"), "");
  tmux.Keys("sysop", {"Home"});
  ASSERT_TRUE(tmux.WaitText("sysop", "HOME=Help"));
  EXPECT_EQ(door->CallerBytes(), caller_before) << "the sysop's keys reached the caller";

  // F10: a chat, both ways.
  tmux.Keys("sysop", {"F10"});
  ASSERT_TRUE(door->WaitCaller("Sysop CHAT active at"));
  ASSERT_TRUE(tmux.WaitText("sysop", "Sysop CHAT active at"));
  door->SendCaller("hello sysop\r");
  ASSERT_TRUE(tmux.WaitText("sysop", "hello sysop")) << tmux.Text("sysop");
  tmux.Type("sysop", "hi caller");
  tmux.Keys("sysop", {"Enter"});
  ASSERT_TRUE(door->WaitUntil([&] { return CallerRow(*door, 4).starts_with("hi caller"); }))
      << CallerRow(*door, 4);
  EXPECT_TRUE(CallerRow(*door, 3).starts_with("hello sysop")) << CallerRow(*door, 3);
  tmux.Keys("sysop", {"Escape"});
  ASSERT_TRUE(door->WaitCaller("Sysop CHAT ended at"));
  BackToTheMenu(*door);

  // Ctrl-] leaves the door and its caller going.
  tmux.Keys("sysop", {"C-]"});
  ASSERT_EQ(tmux.WaitExit("sysop"), 0);
  EXPECT_TRUE(tmux.WaitText("sysop", "detached from node 1; the door goes on", 15s, true));
  door->SendCaller("1\r");
  ASSERT_TRUE(door->EnterUntilMenu()) << "the caller reads the news and is back at the menu";

  // Attached again, the console shows the screen as it is now.
  tmux.Start("again", Console("1"));
  ASSERT_TRUE(tmux.WaitText("again", "Your Choice ?"));
  EXPECT_EQ(PaneMatchesDoor(tmux, "again"), "");

  // F8 ends the call; the console keeps the door's last screen and says so.
  tmux.Keys("again", {"F8"});
  EXPECT_EQ(door->Wait(), 0);
  ASSERT_EQ(tmux.WaitExit("again"), 0);
  ASSERT_TRUE(tmux.WaitText("again", "vestibar-console: node 1 ended.", 15s, true));
  const std::string last = tmux.Text("again", true);
  EXPECT_NE(last.find("Thank you for using Quillmere"), std::string::npos) << last;
  EXPECT_FALSE(fs::exists(run_dir + "/node1.sock"));
}

TEST_F(SysopConsoleE2ETest, ConsolesThatDieOrStopReadingNeverHoldTheCallerUp) {
  auto door = StartDoor();
  Tmux tmux;
  tmux.Start("one", Console("1", "xterm"));
  tmux.Start("two", Console("1"));
  tmux.Start("doomed", "exec " + Console("1"));
  for (const char* pane : {"one", "two", "doomed"}) ASSERT_TRUE(tmux.WaitText(pane, "Your Choice ?")) << pane;

  // Keys from either console act, and both see it. The first runs under
  // TERM=xterm, whose Home is not the one tmux sends: still Home, and
  // nothing of it typed at the menu.
  const std::string caller_before = door->CallerBytes();
  tmux.Keys("two", {"Home"});
  ASSERT_TRUE(tmux.WaitText("one", "F3=Print["));
  ASSERT_TRUE(tmux.WaitText("two", "F3=Print["));
  tmux.Keys("one", {"Home"});
  ASSERT_TRUE(tmux.WaitText("two", "HOME=Help"));
  tmux.Keys("one", {"F7"});
  ASSERT_TRUE(tmux.WaitText("two", "F7=Alarm["));
  EXPECT_EQ(door->CallerBytes(), caller_before) << "the sysop's keys reached the caller";

  // One console killed outright, and one that attaches and never reads.
  ASSERT_EQ(kill(tmux.Pid("doomed"), SIGKILL), 0);
  ConsolePeer stalled(run_dir + "/node1.sock");
  stalled.Attach();

  // The caller keeps reading the news: every screen comes, and the console
  // that does not read is dropped on the way (once the kernel holds all it
  // takes and five seconds passed with nothing taken).
  bool dropped = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (int round = 0; !dropped && std::chrono::steady_clock::now() < deadline; ++round) {
    door->SendCaller(round % 2 == 0 ? "1\r" : "A\r");
    ASSERT_TRUE(door->EnterUntilMenu()) << "round " << round;
    pollfd hang_up{stalled.fd(), POLLRDHUP, 0};
    dropped = poll(&hang_up, 1, 0) == 1 && (hang_up.revents & (POLLRDHUP | POLLHUP)) != 0;
  }
  EXPECT_TRUE(dropped) << "the console that never read is still served";
  EXPECT_EQ(PaneMatchesDoor(tmux, "two"), "");
  EXPECT_TRUE(tmux.WaitText("one", "Your Choice ?"));
}

TEST_F(SysopConsoleE2ETest, ShellRunsOnTheConsoleAndTheDoorWaitsForIt) {
  auto door = StartDoor();
  Tmux tmux;
  tmux.Start("sysop", Console("1"));
  ASSERT_TRUE(tmux.WaitText("sysop", "Your Choice ?"));
  tmux.Keys("sysop", {"F5"});
  ASSERT_TRUE(door->WaitCaller("Sysop has exited to DOS ..."));
  // The sysop's shell, on the console's terminal, as the console's user.
  tmux.Type("sysop", "echo shell-$$-runs-as-$(id -u)");
  tmux.Keys("sysop", {"Enter"});
  ASSERT_TRUE(tmux.WaitText("sysop", "runs-as-" + std::to_string(geteuid()) + "\n")) << tmux.Text("sysop");
  EXPECT_TRUE(std::regex_search(tmux.Text("sysop"), std::regex("shell-[0-9]+-runs-as"))) << tmux.Text("sysop");
  EXPECT_EQ(door->CallerBytes().find("I'm back"), std::string::npos) << "the door waits for the shell";
  tmux.Type("sysop", "exit 3");
  tmux.Keys("sysop", {"Enter"});
  ASSERT_TRUE(door->WaitCaller("I'm back. Thanks for waiting!"));
  BackToTheMenu(*door);
  ASSERT_TRUE(tmux.WaitText("sysop", "Your Choice ?"));
  EXPECT_EQ(PaneMatchesDoor(tmux, "sysop"), "");
}

TEST_F(SysopConsoleE2ETest, ConsoleOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a console as another user";
  auto door = StartDoor();
  // The socket's own permissions would stop the other user first; opened
  // up, the door itself must refuse.
  ASSERT_EQ(chmod(board.c_str(), 0755), 0);
  ASSERT_EQ(chmod(run_dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod((run_dir + "/node1.sock").c_str(), 0777), 0);
  // What a program says and how it ends, run as the other user.
  const auto as_other_user = [&](const std::string& arguments, const std::string& expected_words,
                                 int expected_code) {
    const std::string command =
        "VESTIBAR_RUNTIME_DIR=" + run_dir + " " + testing::ProgramOthersCanRun(VESTIBAR_CONSOLE_BINARY) + " " + arguments + " 2>&1";
    return testing::RunUnprivileged([&] {
      FILE* console = popen(command.c_str(), "r");
      if (console == nullptr) return 100;
      std::string said;
      char buffer[512];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, console)) > 0;) said.append(buffer, n);
      const int status = pclose(console);
      if (said.find(expected_words) == std::string::npos) return 101;
      return WIFEXITED(status) && WEXITSTATUS(status) == expected_code ? 0 : 102;
    });
  };
  EXPECT_EQ(as_other_user("1", "node 1 refused: a door serves only consoles of its own user or root", 1), 0);
  EXPECT_EQ(as_other_user("", "1      (serves only its own user and root)", 0), 0);
  door->SendCaller("1\r");
  EXPECT_TRUE(door->EnterUntilMenu()) << "the door goes on";
}

TEST_F(SysopConsoleE2ETest, FolderOthersMayWriteIsRefusedWithOneLogLine) {
  const struct {
    const char* name;
    mode_t mode;
    bool theirs;
  } kCases[] = {{"world-writable", 0777, false}, {"group-writable", 0770, false}, {"other-user", 0700, true}};
  for (const auto& c : kCases) {
    if (c.theirs && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    const std::string dir = board + "/" + c.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    if (c.theirs) {
      ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    }
    fs::remove(board + "/VESTIB.ERR");
    auto door = StartDoor({{"VESTIBAR_RUNTIME_DIR", dir}});
    door->SendCaller("1\r");
    ASSERT_TRUE(door->EnterUntilMenu()) << "the door goes on without consoles";
    EXPECT_TRUE(fs::is_empty(dir));
    const std::string log = ReadFile(board + "/VESTIB.ERR");
    const std::string why = c.theirs ? " belongs to another user" : " may be written by other users";
    EXPECT_TRUE(log.starts_with("Vestibar: no sysop console: " + dir + why + " ON ")) << log;
    EXPECT_EQ(testing::CountOf(log, "\r\n"), 1u) << log;
    door->SendCaller("X\r");
    EXPECT_EQ(door->Wait(), 0);
  }
}

TEST_F(SysopConsoleE2ETest, DoorWithATerminalOfItsOwnDoesNotListen) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true, .console_on_pty = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitConsole("Continue"));
  EXPECT_FALSE(fs::exists(run_dir));
}

TEST_F(SysopConsoleE2ETest, SocketGoesWhicheverWayTheDoorEnds) {
  const std::string socket = run_dir + "/node1.sock";
  // The caller hangs up; the BBS ends the door; an interrupt.
  for (const std::string way : {"hang-up", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(way);
    auto door = StartDoor();
    ASSERT_TRUE(fs::exists(socket));
    ConsolePeer peer(socket);
    peer.Attach();
    ASSERT_TRUE(peer.WaitUntil([&] { return peer.screens > 0; }));
    if (way == "hang-up") door->CloseCaller();
    if (way == "SIGTERM") door->Signal(SIGTERM);
    if (way == "SIGINT") door->Signal(SIGINT);
    door->Wait();
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_FALSE(fs::exists(socket));
  }
  // Killed outright, a door leaves its socket; the next door of the node
  // takes the name over.
  {
    auto door = StartDoor();
    door->Signal(SIGKILL);
    door->Wait();
    ASSERT_TRUE(fs::exists(socket));
  }
  auto door = StartDoor();
  ConsolePeer peer(socket);
  peer.Attach();
  EXPECT_TRUE(peer.WaitUntil([&] { return peer.screens > 0; }));
  EXPECT_FALSE(fs::exists(run_dir + "/node1-2.sock"));
}

}  // namespace
}  // namespace vestibar
