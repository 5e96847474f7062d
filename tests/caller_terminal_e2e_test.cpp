// The real program with callers on today's terminals: the same screens on
// xterm-family and ANSI-BBS terminals, UTF-8 terminals found and served,
// and a cursor report that comes too late never typed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/oracle.h"
#include "support/pyte_terminal.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace vestibar {
namespace {

using testing::CountOf;
using testing::DoorProcess;
using testing::MakeBoardCopy;
using testing::PyteTerminal;
using testing::ReadFile;
using testing::RenderOptions;
using testing::RenderWithPyte;
using testing::WriteFile;
using Screen = std::vector<std::vector<Cell>>;

// The characters of one rendered row, as CP437 bytes.
std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (const Cell& cell : screen[row - 1]) text += static_cast<char>(cell.ch);
  return text;
}

// Renders `bytes` or fails the test.
Screen Render(const std::string& bytes, RenderOptions options) {
  std::string why;
  auto screen = RenderWithPyte(bytes, &why, options);
  EXPECT_TRUE(screen.has_value()) << why;
  return screen ? *screen : Screen(25, std::vector<Cell>(80));
}

// The two renderers show the reader the same thing: the same character and
// background in every cell, and the same foreground wherever there is a
// character to see.
void ExpectSameOnXtermAndAnsiBbs(const std::string& bytes, const std::string& what) {
  const Screen bbs = Render(bytes, {.xterm = false});
  const Screen xterm = Render(bytes, {.xterm = true});
  for (int row = 1; row <= 25; ++row) {
    bool same = true;
    for (int col = 0; col < 80; ++col) {
      const Cell& a = bbs[row - 1][col];
      const Cell& b = xterm[row - 1][col];
      same &= a.ch == b.ch && (a.attr & 0xF0) == (b.attr & 0xF0) && (a.ch == ' ' || a.attr == b.attr);
    }
    EXPECT_TRUE(same) << what << ", row " << row << "\n  ANSI-BBS: " << RowText(bbs, row)
                      << "\n  xterm:    " << RowText(xterm, row);
  }
}

// Lets the door finish what it is sending: true once nothing new came for
// a moment (the texts waited for come last on each screen).
void LetOutputSettle(DoorProcess& door) {
  std::size_t seen = door.CallerBytes().size();
  auto quiet_since = std::chrono::steady_clock::now();
  door.WaitUntil([&] {
    if (door.CallerBytes().size() != seen) {
      seen = door.CallerBytes().size();
      quiet_since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(300);
  });
}

class CallerTerminalE2ETest : public ::testing::Test {
 protected:
  CallerTerminalE2ETest() : board(MakeBoardCopy()) { signal(SIGPIPE, SIG_IGN); }
  ~CallerTerminalE2ETest() override { std::filesystem::remove_all(board); }

  // Adds a news entry with `subject` typed as `subject_bytes`, from the menu.
  void AddEntry(DoorProcess& door, const std::string& subject_bytes) {
    door.SendCaller("2\r");
    ASSERT_TRUE(door.WaitCaller("Subject > "));
    door.SendCaller(subject_bytes + "\rline one\r\r");
    ASSERT_TRUE(door.WaitCaller("Everything OK?"));
    door.SendCaller("Y\r");
    ASSERT_TRUE(door.WaitCaller("Signature Line"));
    door.SendCaller("Ada\r");
    ASSERT_TRUE(door.EnterUntilMenu());
  }

  // The subject line of the newest entry of the main news.
  std::string NewestSubject() {
    const std::string news = ReadFile(board + "/MAINNEWS.TXT");
    const std::size_t at = news.find("Subject: ");
    return at == std::string::npos ? "" : news.substr(at, news.find("\r\n", at) - at);
  }

  std::string board;
};

// A page of a viewed file, an ANSI picture with a clear of its own, the
// menu and the form look the same whether the terminal homes the cursor on
// a clear or not.
TEST_F(CallerTerminalE2ETest, SameScreensOnXtermAndAnsiBbs) {
  std::string news;
  for (int line = 1; line <= 30; ++line) news += "News line " + std::to_string(line) + "\r\n";
  WriteFile(board + "/MAINNEWS.TXT", news);
  WriteFile(board + "/SYSNOTES.TXT",
            "Loading the picture...\r\n\r\n\x1b[2J\x1b[1;33mTop left\x1b[3B\x1b[5C\x1b[1;36m"
            "\xDB\xDB\xB2\xB1\xB0 moved\r\n\x1b[0mUnder it\r\n");

  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  door.SendCaller("\x1b[1;1R");
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  LetOutputSettle(door);
  ExpectSameOnXtermAndAnsiBbs(door.CallerBytes(), "main menu");

  door.SendCaller("1\r");
  ASSERT_TRUE(door.WaitCaller("to Exit"));
  LetOutputSettle(door);
  const Screen first_page = Render(door.CallerBytes(), {.xterm = true});
  EXPECT_EQ(RowText(first_page, 1).substr(0, 12), "News line 1 ");
  EXPECT_EQ(RowText(first_page, 21).substr(0, 13), "News line 21 ") << "the page's last line stays in sight";
  ExpectSameOnXtermAndAnsiBbs(door.CallerBytes(), "first page");
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("News line 30"));
  LetOutputSettle(door);
  EXPECT_EQ(RowText(Render(door.CallerBytes(), {.xterm = true}), 1).substr(0, 13), "News line 22 ");
  ExpectSameOnXtermAndAnsiBbs(door.CallerBytes(), "second page");
  ASSERT_TRUE(door.EnterUntilMenu());

  door.SendCaller("a\r");
  ASSERT_TRUE(door.WaitCaller("Under it"));
  LetOutputSettle(door);
  EXPECT_EQ(RowText(Render(door.CallerBytes(), {.xterm = true}), 1).substr(0, 8), "Top left");
  ExpectSameOnXtermAndAnsiBbs(door.CallerBytes(), "ANSI picture");
  ASSERT_TRUE(door.EnterUntilMenu());

  door.SendCaller("2\r");
  ASSERT_TRUE(door.WaitCaller("Subject > "));
  LetOutputSettle(door);
  ExpectSameOnXtermAndAnsiBbs(door.CallerBytes(), "entry form");
}

// One call on a terminal that answers the cursor questions from its own
// screen; gives the bytes up to the main menu.
std::string CallUntilMenu(DoorProcess& door, PyteTerminal& terminal) {
  std::size_t shown = 0;
  auto converse = [&] {
    terminal.Show(std::string_view(door.CallerBytes()).substr(shown));
    shown = door.CallerBytes().size();
    if (const std::string answers = terminal.TakeAnswers(); !answers.empty()) door.SendCaller(answers);
  };
  const bool titled = door.WaitUntil([&] {
    converse();
    return door.CallerBytes().find("to Continue") != std::string::npos;
  });
  EXPECT_TRUE(titled) << "title screen";
  door.SendCaller("\r");
  EXPECT_TRUE(door.WaitCaller("Your Choice ?")) << "main menu";
  LetOutputSettle(door);
  return door.CallerBytes();
}

// The door finds out which terminal speaks UTF-8, the UTF-8 caller sees
// the menu the CP437 caller sees, and what it types is stored as CP437.
TEST_F(CallerTerminalE2ETest, Utf8TerminalIsFoundAndServed) {
  PyteTerminal cp437_terminal("cp437");
  PyteTerminal utf8_terminal("utf8");
  ASSERT_TRUE(cp437_terminal.Started() && utf8_terminal.Started());
  const std::map<std::string, std::string> auto_charset = {{"VESTIBAR_CHARSET", "auto"}};

  DoorProcess cp437_door(board, {.arguments = {"QUILLM.CFG"}, .env = auto_charset, .caller_on_socket = true});
  const std::string cp437_menu = CallUntilMenu(cp437_door, cp437_terminal);
  EXPECT_NE(cp437_menu.find("\xC9\xCD\xCD"), std::string::npos) << "box corners as CP437";
  EXPECT_EQ(cp437_menu.find("\xE2\x95\x94"), std::string::npos);
  cp437_door.SendCaller("X\r");
  EXPECT_EQ(cp437_door.Wait(), 0);

  DoorProcess utf8_door(board, {.arguments = {"QUILLM.CFG"}, .env = auto_charset, .caller_on_socket = true});
  const std::string utf8_menu = CallUntilMenu(utf8_door, utf8_terminal);
  EXPECT_NE(utf8_menu.find("\xE2\x95\x94\xE2\x95\x90"), std::string::npos) << "box corners as UTF-8";
  EXPECT_EQ(utf8_menu.find("\xC9\xCD\xCD"), std::string::npos);

  const Screen cp437_screen = Render(cp437_menu, {.utf8 = false});
  const Screen utf8_screen = Render(utf8_menu, {.utf8 = true});
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(utf8_screen, row), RowText(cp437_screen, row)) << "row " << row;
    for (int col = 0; col < 80; ++col)
      ASSERT_EQ(utf8_screen[row - 1][col].attr, cp437_screen[row - 1][col].attr) << row << "," << col + 1;
  }

  AddEntry(utf8_door, "Caf\xC3\xA9");
  EXPECT_EQ(NewestSubject(), "Subject: Caf\x82");
  utf8_door.SendCaller("X\r");
  EXPECT_EQ(utf8_door.Wait(), 0);
}

// The terminal answers the probe long after it gave up: the report is not
// typed into whatever the caller answers next.
TEST_F(CallerTerminalE2ETest, LateCursorReportIsNotTyped) {
  DoorProcess door(board, {.arguments = {"QUILLM.CFG"}, .caller_on_socket = true});
  ASSERT_TRUE(door.WaitCaller("\x1b[6n"));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(door.WaitCaller("to Continue"));
  door.SendCaller("\r");
  ASSERT_TRUE(door.WaitCaller("Your Choice ?"));
  door.SendCaller("2\r");
  ASSERT_TRUE(door.WaitCaller("Subject > "));
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(2500));
  door.SendCaller("\x1b[24;1R");
  door.SendCaller("Spring meeting\rline one\r\r");
  ASSERT_TRUE(door.WaitCaller("Everything OK?"));
  door.SendCaller("Y\r");
  ASSERT_TRUE(door.WaitCaller("Signature Line"));
  door.SendCaller("Ada\r");
  ASSERT_TRUE(door.EnterUntilMenu());
  EXPECT_EQ(NewestSubject(), "Subject: Spring meeting");
  door.SendCaller("X\r");
  EXPECT_EQ(door.Wait(), 0);
}

}  // namespace
}  // namespace vestibar
