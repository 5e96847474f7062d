// The sysop's chat and shell in the real program: the caller on a
// socketpair, the sysop's console on a pseudo-terminal, both screens read
// back through an outside terminal emulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "support/door_process.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::ReadFile;
using testing::RenderWithPyte;

const std::string kF5 = "\x1b[15~", kF10 = "\x1b[21~";  // as an xterm sends them
// The end of a redraw: the door's cursor put back after "Subject > Spring"
// (row 4, column 4 + 10 + 6) with an empty text in 15 on 0.
const std::string kCursorBackOnSubject = "\x1b[4;20f\x1b[1;37;40m\x1b[0m";

// The caller's bytes without their CSI sequences: the text, in the order
// it was sent (one echoed character at a time becomes a word again).
std::string Plain(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

// A row of a rendered screen as text, trailing blanks dropped.
std::string RowText(const std::vector<Cell>& row) {
  std::string text;
  for (const Cell& cell : row) text += static_cast<char>(cell.ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The sysop's terminal as pyte shows it after the console's output: one
// UTF-8 string per row, trailing blanks dropped. Empty when pyte cannot run.
std::vector<std::string> ConsoleRows(const std::string& output) {
  char path[] = "/tmp/quillm-console-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, output.data(), output.size()) == static_cast<ssize_t>(output.size());
  close(fd);
  std::vector<std::string> rows(25);
  std::vector<std::vector<char32_t>> cells(25, std::vector<char32_t>(80, U' '));
  const std::string command = std::string("/usr/bin/python3 ") + QUILLM_SOURCE_DIR +
                              "/tests/support/render_terminal.py 80 25 < " + path;
  FILE* pipe = written ? popen(command.c_str(), "r") : nullptr;
  std::string text;
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pipe ? pclose(pipe) : -1;
  std::remove(path);
  if (status != 0) return {};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    int row = 0, col = 0;
    unsigned codepoint = 0;
    fields >> kind;
    if (kind != "cell") continue;
    fields >> row >> col >> std::hex >> codepoint;
    if (row >= 1 && row <= 25 && col >= 1 && col <= 80) cells[row - 1][col - 1] = codepoint;
  }
  for (int row = 0; row < 25; ++row) {
    std::string utf8;
    for (char32_t ch : cells[row]) utf8 += Utf8Encode(ch);
    rows[row] = utf8.substr(0, utf8.find_last_not_of(' ') + 1);
  }
  return rows;
}

bool HavePyte() { return std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") == 0; }

// A copy of the example board, the door started on it with a remote caller
// and the sysop's console, and the way to the news entry's subject line.
class ChatE2ETest : public ::testing::Test {
 protected:
  ChatE2ETest() : board(MakeBoardCopy()) {}
  ~ChatE2ETest() override { std::filesystem::remove_all(board); }

  void SetUp() override {
    if (!HavePyte()) GTEST_SKIP() << "python3 with pyte is needed to read the screens";
  }

  DoorProcess Start(std::map<std::string, std::string> env = {}) {
    return DoorProcess(board, {.arguments = {"QUILLM.CFG"}, .env = std::move(env),
                               .caller_on_socket = true, .console_on_pty = true});
  }

  // The caller answers the ANSI probe and gets to the main menu.
  void CallerReachesMenu(DoorProcess& door) {
    ASSERT_TRUE(door.WaitCaller("\x1b[6n")) << "the door asks for the cursor position";
    door.SendCaller("\x1b[1;1R");
    ASSERT_TRUE(door.WaitCaller("to Continue")) << "title screen";
    door.SendCaller("\r");
    ASSERT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";
  }

  // On to a new main board news entry, with "Spring" of the subject typed.
  void CallerHalfwayThroughSubject(DoorProcess& door) {
    CallerReachesMenu(door);
    door.SendCaller("2\r");
    ASSERT_TRUE(door.WaitCaller("Subject > "));
    door.SendCaller("Spring");
    ASSERT_TRUE(WaitPlain(door, "Subject > Spring"));
  }

  bool WaitPlain(DoorProcess& door, const std::string& text, std::size_t from = 0) {
    return door.WaitUntil([&] { return Plain(door.CallerBytes().substr(from)).find(text) != std::string::npos; });
  }

  // Waits for `text` in the caller's bytes after `from`; where it ends.
  std::size_t WaitAfter(DoorProcess& door, const std::string& text, std::size_t from) {
    std::size_t at = std::string::npos;
    door.WaitUntil([&] { return (at = door.CallerBytes().find(text, from)) != std::string::npos; });
    return at == std::string::npos ? at : at + text.size();
  }

  // The caller's screen after the redraw ending at `redrawn` is the one
  // before the interruption, on rows 1-23; and the sysop sees the form again.
  void ExpectScreensPutBack(DoorProcess& door, std::size_t interrupted, std::size_t redrawn) {
    std::string why;
    const auto before = RenderWithPyte(door.CallerBytes().substr(0, interrupted), &why);
    const auto after = RenderWithPyte(door.CallerBytes().substr(0, redrawn), &why);
    ASSERT_TRUE(before && after) << why;
    for (int row = 0; row < 23; ++row)
      EXPECT_TRUE((*after)[row] == (*before)[row])
          << "caller's row " << row + 1 << ": " << RowText((*after)[row]) << " | was | "
          << RowText((*before)[row]);
    EXPECT_NE(RowText((*after)[3]).find("Subject > Spring"), std::string::npos);
    ASSERT_TRUE(door.WaitUntil([&] {
      const auto rows = ConsoleRows(door.ConsoleBytes());
      return !rows.empty() && rows[3].find("Subject > Spring") != std::string::npos;
    })) << "the sysop's screen shows the form again";
  }

  // The subject goes on where it stopped: the entry's header names it whole.
  void CallerFinishesSubject(DoorProcess& door, std::size_t from) {
    door.SendCaller(" meeting\r");
    EXPECT_TRUE(WaitPlain(door, "Subject: Spring meeting", from));
  }

  std::string board;
};

TEST_F(ChatE2ETest, SysopChatsWithTheCaller) {
  DoorProcess door = Start();
  CallerHalfwayThroughSubject(door);
  const std::size_t interrupted = door.CallerBytes().size();

  door.SendConsole(kF10);
  ASSERT_TRUE(door.WaitCaller("Sysop CHAT active at "));
  door.SendConsole("Hello from the sysop\r");
  ASSERT_TRUE(WaitPlain(door, "Hello from the sysop\r\n", interrupted));
  const std::string long_line =
      "Thank you, I was just writing the spring news and this line runs on past the edge";
  door.SendCaller(long_line + "\r");
  // Done when the next chat line's (empty) prompt stands on row 6.
  ASSERT_NE(WaitAfter(door, "\x1b[6;1f\x1b[1;36;40m\x1b[0m", interrupted), std::string::npos);

  // Both sides typed into the chat, the caller's line wrapped at a blank.
  std::string why;
  const auto caller = RenderWithPyte(door.CallerBytes(), &why);
  ASSERT_TRUE(caller) << why;
  EXPECT_EQ(RowText((*caller)[0]).substr(0, 21), "Sysop CHAT active at ");
  EXPECT_EQ(RowText((*caller)[2]), "Hello from the sysop");
  const std::string head = RowText((*caller)[3]), tail = RowText((*caller)[4]);
  EXPECT_FALSE(tail.empty()) << "the long line wrapped";
  EXPECT_EQ(head + " " + tail, long_line);
  ASSERT_TRUE(door.WaitUntil([&] {
    const auto rows = ConsoleRows(door.ConsoleBytes());
    return !rows.empty() && rows[2] == "Hello from the sysop" && rows[3] == head && rows[4] == tail;
  })) << "the sysop's screen shows the same chat";

  door.SendConsole("\x1b");
  const std::size_t ended = WaitAfter(door, "Sysop CHAT ended at ", interrupted);
  ASSERT_NE(ended, std::string::npos);
  EXPECT_EQ(door.CallerBytes().substr(ended + 2, 1), ":") << "HH:MM follows";
  ASSERT_NE(WaitAfter(door, "to Continue", ended), std::string::npos);
  door.SendCaller("\r");
  const std::size_t redrawn = WaitAfter(door, kCursorBackOnSubject, ended);
  ASSERT_NE(redrawn, std::string::npos);
  ExpectScreensPutBack(door, interrupted, redrawn);
  CallerFinishesSubject(door, redrawn);
}

TEST_F(ChatE2ETest, SysopDropsToTheShellAndComesBack) {
  DoorProcess door =
      Start({{"COMSPEC", "/bin/sh"}, {"PS1", "sysop-shell$ "}, {"ENV", ""}, {"VESTIBAR_SHELL", "on"}});
  CallerHalfwayThroughSubject(door);
  const std::size_t interrupted = door.CallerBytes().size();

  door.SendConsole(kF5);
  ASSERT_TRUE(door.WaitCaller("Sysop has exited to DOS ..."));
  ASSERT_TRUE(door.WaitConsole("sysop-shell$ ")) << "a shell prompt on the sysop's terminal";
  // The caller answers the continue prompt to come while the door is away:
  // the byte waits on the line until the sysop is back.
  door.SendCaller("\r");
  door.SendConsole("echo shell-$((6*7))\r");
  ASSERT_TRUE(door.WaitConsole("shell-42"));
  door.SendConsole("exit\r");

  const std::size_t back = WaitAfter(door, "I'm back. Thanks for waiting!", interrupted);
  ASSERT_NE(back, std::string::npos);
  const std::size_t redrawn = WaitAfter(door, kCursorBackOnSubject, back);
  ASSERT_NE(redrawn, std::string::npos) << "the caller's early Enter answered the prompt";
  EXPECT_EQ(door.CallerBytes().find("shell-42"), std::string::npos) << "the shell is the sysop's alone";
  ExpectScreensPutBack(door, interrupted, redrawn);
  CallerFinishesSubject(door, redrawn);
}

// A door started without LOCAL and without VESTIBAR_SHELL=on gives no shell
// at its terminal, which may be the caller's: the sysop reads how to allow
// it, and the caller's form goes on without a word sent about it.
TEST_F(ChatE2ETest, NoShellUnlessTheSysopAllowedIt) {
  DoorProcess door = Start({{"COMSPEC", "/bin/sh"}, {"PS1", "sysop-shell$ "}, {"ENV", ""}});
  CallerHalfwayThroughSubject(door);
  const std::size_t interrupted = door.CallerBytes().size();

  door.SendConsole(kF5);
  ASSERT_TRUE(door.WaitUntil([&] {
    const auto rows = ConsoleRows(door.ConsoleBytes());
    return !rows.empty() && rows[12] == "To allow the shell, start the door with VESTIBAR_SHELL=on.";
  })) << "the sysop is told how to allow the shell";
  door.SendConsole(" ");
  ASSERT_TRUE(door.WaitUntil([&] {
    const auto rows = ConsoleRows(door.ConsoleBytes());
    return !rows.empty() && rows[12].find("VESTIBAR_SHELL") == std::string::npos &&
           rows[3].find("Subject > Spring") != std::string::npos;
  })) << "the sysop's screen shows the form again";
  EXPECT_EQ(door.CallerBytes().size(), interrupted) << "the caller was sent nothing";
  CallerFinishesSubject(door, interrupted);
  EXPECT_EQ(door.ConsoleBytes().find("sysop-shell$"), std::string::npos) << "no shell ran";
}

// A wrong COMSPEC: the sysop reads why, the caller gets the form back as
// it was and goes on typing; the error is logged when the door ends.
TEST_F(ChatE2ETest, ShellThatCannotStartLeavesTheCallGoingOn) {
  DoorProcess door = Start({{"COMSPEC", "/nonexistent/COMMAND.COM"}, {"VESTIBAR_SHELL", "on"}});
  CallerHalfwayThroughSubject(door);
  const std::size_t interrupted = door.CallerBytes().size();

  door.SendConsole(kF5);
  ASSERT_TRUE(door.WaitCaller("Sysop has exited to DOS ..."));
  ASSERT_TRUE(door.WaitUntil([&] {
    const auto rows = ConsoleRows(door.ConsoleBytes());
    return !rows.empty() && rows[9] == "The shell could not be started: /nonexistent/COMMAND.COM" &&
           rows[10] == "No such file or directory";
  })) << "the sysop is told why";
  door.SendConsole(" ");

  const std::size_t redrawn = WaitAfter(door, kCursorBackOnSubject, interrupted);
  ASSERT_NE(redrawn, std::string::npos);
  EXPECT_EQ(door.CallerBytes().find("I'm back", interrupted), std::string::npos);
  ExpectScreensPutBack(door, interrupted, redrawn);
  CallerFinishesSubject(door, redrawn);

  door.SendConsole("\x1b[19~");  // F8 on an xterm
  EXPECT_TRUE(door.WaitCaller("reloads."));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(ReadFile(board + "/VESTIB.ERR").find("Vestibar: ERROR #  53  AT LINE  230  ON "), std::string::npos);
}

}  // namespace
}  // namespace vestibar
