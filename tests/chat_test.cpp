// The sysop's chat (F10) and shell (F5) on fakes, the redraw of a saved
// screen against an outside terminal emulator, and the real shell backend
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/chat.h"
#include "door/input.h"
#include "platform/posix_link.h"
#include "platform/posix_shell.h"
#include "screen/attributes.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "support/fakes.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

namespace vestibar {
namespace {

using testing::FakeKeyboard;
using testing::MakeCallerWithAnHour;
using testing::ReadFile;
using testing::RenderWithPyte;
using testing::TempDir;
using testing::TestDoor;
using testing::Visible;
using testing::WriteFile;

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kF5 = Ext(0x3F), kF9 = Ext(0x43), kF10 = Ext(0x44), kEnd = Ext(0x4F);
const std::string kEsc = "\x1b";

// Sets an environment variable for one test (null: unsets it) and puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The sysop's terminal: writes down when it is lent to the shell and when
// it comes back.
class LendingConsole : public Console {
 public:
  explicit LendingConsole(std::vector<std::string>& events) : events_(events) {}
  void Present(const LocalScreen&) override {}
  void Suspend() override {
    suspended = true;
    events_.push_back("suspend");
  }
  void Resume() override {
    suspended = false;
    events_.push_back("resume");
  }
  bool Headless() const override { return false; }
  bool suspended = false;

 private:
  std::vector<std::string>& events_;
};

// A shell that runs `during` in place of the sysop's commands, then exits
// or, with fail_errno set, cannot be started.
class FakeShell : public Shell {
 public:
  explicit FakeShell(std::vector<std::string>& events) : events_(events) {}
  int RunShell(const std::string& program) override {
    events_.push_back("run " + program);
    if (during) during();
    if (fail_errno != 0) {
      errno = fail_errno;
      return -1;
    }
    return 0;
  }
  std::function<void()> during;
  int fail_errno = 0;

 private:
  std::vector<std::string>& events_;
};

// The local screen's rows 1-23, the part a redraw puts back.
std::vector<Cell> TextArea(const LocalScreen& screen) {
  std::vector<Cell> cells;
  for (int row = 1; row <= LocalScreen::kTextRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) cells.push_back(screen.At(row, col));
  return cells;
}

// A row of the local screen without its trailing blanks.
std::string Row(const LocalScreen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A remote ANSI caller at 10:00:05 with an hour left, a sysop at a real
// (recording) terminal with a fake shell, and a script of steps that run
// one at each idle wait, that is whenever the door waits for a key.
class ChatTest : public ::testing::Test {
 protected:
  ChatTest() {
    MakeCallerWithAnHour(t.door);
    t.clock->Set(10, 0, 5);
    auto console = std::make_unique<LendingConsole>(events);
    console_ = console.get();
    t.door.console = std::move(console);
    auto shell = std::make_unique<FakeShell>(events);
    shell_ = shell.get();
    t.door.shell = std::move(shell);
    t.clock->on_idle = [this] {
      if (++idles_ > 100000) throw std::runtime_error("the script has run out; the door still waits");
      if (steps_.empty()) return;
      auto step = std::move(steps_.front());
      steps_.erase(steps_.begin());
      step();
    };
    // A step is someone acting while the door waits: it ends the wait.
    t.clock->wake_in_ms = [this]() -> long long { return steps_.empty() ? -1 : 0; };
  }

  void Remote(std::string_view bytes) {
    for (unsigned char c : bytes) t.link->incoming.push_back(c);
  }
  void Keys(std::initializer_list<std::string> keys) {
    for (const std::string& k : keys) t.keyboard->keys.push_back(k);
  }
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // A screen in several colours, then the input that gets interrupted: a
  // subject line on row 4 where the caller has typed "Spr". Returns the
  // line the input ends with.
  std::string InterruptedInput() {
    Display(t.door, "Main Board News", {.fg = 14, .bg = 1, .row = 2, .col = 5});
    Display(t.door, "Closed tonight!", {.fg = 12, .blink = 1, .row = 3, .col = 5});
    Remote("Spr");
    DoorInput(t.door, {.max_length = 30, .echo_fg = 14, .prompt = "Subject > ", .prompt_fg = 14,
                       .prompt_row = 4, .prompt_col = 4});
    return t.door.state.InputLine;
  }

  // Whole minutes on the clock of the day since `start`.
  int MinutesSince(Integer start) { return (MinuteOfDay(t.door) - start + 1440) % 1440; }

  DoorState& state() { return t.door.state; }

  TestDoor t;
  std::vector<std::string> events;
  LendingConsole* console_;
  FakeShell* shell_;
  std::vector<std::function<void()>> steps_;

 private:
  int idles_ = 0;
};

TEST_F(ChatTest, ChatMinutesAreGivenBackAcrossMidnightToo) {
  const struct {
    int hour, minute, chat_minutes;
    const char* started;
    const char* ended;
  } cases[] = {
      {10, 0, 7, "10:00", "10:07"},
      {23, 58, 5, "23:58", "00:03"},
      {10, 0, 0, "10:00", "10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    TestDoor fresh;
    t.door.state = fresh.door.state;
    MakeCallerWithAnHour(t.door);
    t.clock->Set(c.hour, c.minute, 5);
    state().DoorStartMinute = state().LogonMinute = static_cast<Integer>(c.hour * 60 + c.minute);
    t.link->TakeSent();

    // F10; in the chat a minute passes at each wait, the sysop pressing a
    // key that does nothing so that the caller is not idle, then Esc; after
    // it, Enter for the continue prompt and for the interrupted line.
    std::optional<Integer> start;
    std::function<void()> sysop = [&, this] {
      Then(sysop);
      if (state().ChatActive == 0) {
        Keys({start ? "\r" : kF10});
      } else if (!start) {
        start = MinuteOfDay(t.door);
        Keys({kEnd});
      } else if (MinutesSince(*start) < c.chat_minutes) {
        t.clock->Advance(60);
        Keys({kEnd});
      } else {
        Keys({kEsc});
      }
    };
    Then(sysop);

    EXPECT_EQ(InterruptedInput(), "Spr");
    steps_.clear();
    EXPECT_EQ(state().TimeAdjust, -c.chat_minutes);
    EXPECT_EQ(state().TimeLeft, 60) << "the chat's minutes do not count against the caller";
    EXPECT_EQ(state().ChatActive, 0);
    const std::string sent = t.link->TakeSent();
    EXPECT_NE(sent.find("Sysop CHAT active at " + std::string(c.started)), std::string::npos);
    EXPECT_NE(sent.find("Sysop CHAT ended at " + std::string(c.ended)), std::string::npos);
  }
}

TEST_F(ChatTest, BothScreensComeBackAndTheLineGoesOn) {
  std::vector<Cell> local_before;
  std::string caller_before;
  Then([&, this] {
    local_before = TextArea(t.door.screen);
    caller_before = t.link->sent;
    Keys({kF10});
  });
  Then([this] {
    EXPECT_EQ(Row(t.door.screen, 1), "Sysop CHAT active at 10:00");
    Remote("hi sysop\r");
  });
  Then([this] { Keys({"h", "e", "l", "l", "o", "\r"}); });
  Then([this] {
    EXPECT_EQ(Row(t.door.screen, 3), "hi sysop") << "the caller's line, shown locally";
    EXPECT_EQ(Row(t.door.screen, 4), "hello");
    Keys({kEsc});
  });
  Then([this] {
    EXPECT_EQ(Row(t.door.screen, 7), "Sysop CHAT ended at 10:00");
    Keys({"\r"});
  });
  std::vector<Cell> local_after;
  std::size_t redrawn_at = 0;
  Then([&, this] {
    local_after = TextArea(t.door.screen);
    redrawn_at = t.link->sent.size();
    Remote("ing\r");
  });

  EXPECT_EQ(InterruptedInput(), "Spring");
  EXPECT_TRUE(local_after == local_before) << "rows 1-23 of the local screen, blink included";
  EXPECT_EQ(local_after[2 * 80 + 4].attr, 0x8C) << "the blinking line blinks again";
  const std::string sent = t.link->sent;
  EXPECT_NE(sent.find("\x1b[4;17f\x1b[1;33;40mi", redrawn_at), std::string::npos)
      << "the line goes on after \"Spr\" on both sides: " << Visible(sent.substr(redrawn_at));

  // The caller's screen after the redraw is the one from before the chat.
  std::string why;
  const auto before = RenderWithPyte(caller_before, &why);
  const auto after = RenderWithPyte(sent.substr(0, redrawn_at), &why);
  if (!before || !after) GTEST_SKIP() << why;
  for (int row = 0; row < LocalScreen::kTextRows; ++row)
    EXPECT_TRUE((*after)[row] == (*before)[row]) << "caller's row " << row + 1;
}

TEST_F(ChatTest, DisplaySwitchedOffShowsTheChatAndIsBlankedAgain) {
  Then([this] { Keys({kF9, kF10}); });
  Then([this] {
    EXPECT_EQ(state().DisplayOn, kOn);
    EXPECT_EQ(Row(t.door.screen, 1), "Sysop CHAT active at 10:00") << "a chat always shows locally";
    Keys({kEsc});
  });
  Then([this] {
    EXPECT_EQ(state().DisplayOn, 0);
    for (int row = 1; row <= LocalScreen::kRows; ++row)
      for (int col = 1; col <= LocalScreen::kCols; ++col)
        ASSERT_EQ(t.door.screen.At(row, col), (Cell{' ', 0x07})) << row << "," << col;
    Keys({"\r"});
  });
  Then([this] { Keys({"\r"}); });
  t.link->TakeSent();
  EXPECT_EQ(InterruptedInput(), "Spr");
  EXPECT_NE(t.link->sent.find("Sysop CHAT ended at 10:00"), std::string::npos);
  EXPECT_EQ(state().DisplayOn, 0);
}

TEST_F(ChatTest, OnlyTheSysopsEscEndsTheChat) {
  // Outside a chat the sysop's Esc is nothing; in one, neither F10 nor
  // anything the caller sends starts a second chat, the shell or the end.
  Then([this] { Keys({kEsc}); });
  Then([this] {
    EXPECT_EQ(state().InputLine, "Spr");
    Keys({kF10});
  });
  Then([this] {
    Keys({kF10});
    Remote(kEsc + "\x1b[15~" + "\x1b[21~" + kF5 + kF10);
  });
  // A NUL from the caller is a pass with nothing in it, so the door waits
  // in between: look again until the last byte is in.
  std::function<void()> in_chat = [&, this] {
    if (state().InputLine.size() < 10) return Then(in_chat);
    EXPECT_EQ(state().ChatActive, 1);
    EXPECT_EQ(state().InputLine, "[15~[21~?D") << "the caller's printable bytes are chat text";
    Keys({kEsc});
    Then([this] { Keys({"\r"}); });
    Then([this] { Keys({"\r"}); });
  };
  Then(in_chat);
  t.link->TakeSent();
  EXPECT_EQ(InterruptedInput(), "Spr");
  EXPECT_TRUE(events.empty()) << "no shell ran";
  const std::string sent = t.link->sent;
  EXPECT_EQ(sent.find("Sysop CHAT active"), sent.rfind("Sysop CHAT active")) << "one chat only";
}

TEST_F(ChatTest, ShellHasTheConsoleWhileTheCallerWaits) {
  ScopedEnv comspec("COMSPEC", "/opt/dos/COMMAND.COM");
  ScopedEnv allowed("VESTIBAR_SHELL", "on");
  std::vector<Cell> before;
  Then([&, this] {
    before = TextArea(t.door.screen);
    Keys({kF5});
  });
  shell_->during = [this] {
    EXPECT_TRUE(console_->suspended);
    EXPECT_NE(t.link->sent.find("Sysop has exited to DOS ..."), std::string::npos);
    EXPECT_EQ(Row(t.door.screen, 1), "") << "the shell starts on a blank screen";
    // Ten minutes in the shell, and the caller types meanwhile: nobody
    // reads it until the sysop is back.
    t.clock->Advance(600);
    Remote("\r");
  };
  std::size_t back_at = 0;
  std::vector<Cell> after;
  Then([&, this] {
    back_at = t.link->sent.size();
    after = TextArea(t.door.screen);
    Remote("ing\r");
  });

  EXPECT_EQ(InterruptedInput(), "Spring") << "no keyboard time-out for the shell's ten minutes";
  EXPECT_EQ(events, (std::vector<std::string>{"suspend", "run /opt/dos/COMMAND.COM", "resume"}));
  EXPECT_EQ(state().TimeAdjust, 0) << "the minutes in the shell are not given back";
  const std::string sent = t.link->sent.substr(0, back_at);
  const std::size_t away = sent.find("Sysop has exited to DOS ...");
  const std::size_t back = sent.find("I'm back. Thanks for waiting!");
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(away, back);
  EXPECT_TRUE(after == before) << "the local screen is put back";
}

TEST_F(ChatTest, ShellFromAChatReturnsIntoTheChat) {
  ScopedEnv allowed("VESTIBAR_SHELL", "on");
  Then([this] { Keys({kF10}); });
  Then([this] { Remote("ab"); });
  Then([this] { Keys({kF5}); });
  Then([this] { Keys({"\r"}); });  // the continue prompt after the shell
  Then([this] {
    EXPECT_EQ(state().ChatActive, 1);
    EXPECT_EQ(Row(t.door.screen, 1), "Sysop CHAT active at 10:00");
    Remote("c");
  });
  Then([this] {
    EXPECT_EQ(state().InputLine, "abc");
    EXPECT_EQ(Row(t.door.screen, 3), "abc");
    Keys({kEsc});
  });
  Then([this] { Keys({"\r"}); });
  Then([this] { Keys({"\r"}); });
  EXPECT_EQ(InterruptedInput(), "Spr");
  EXPECT_EQ(events.size(), 3u);
}

// The sysop reads on the local screen why the shell would not start; the
// caller's screen comes back as it was, the input goes on, and the error
// waits for the log at the end of the call.
TEST_F(ChatTest, ShellThatCannotStartLeavesTheCallGoingOn) {
  ScopedEnv comspec("COMSPEC", "/nonexistent/COMMAND.COM");
  ScopedEnv allowed("VESTIBAR_SHELL", "on");
  shell_->fail_errno = ENOENT;
  std::vector<Cell> before;
  Then([&, this] {
    before = TextArea(t.door.screen);
    Keys({kF5});
  });
  std::vector<std::string> told;
  Then([&, this] {
    EXPECT_FALSE(console_->suspended) << "the sysop reads it on a working console";
    for (int row = 10; row <= 15; ++row) told.push_back(Row(t.door.screen, row));
    Keys({" "});  // read
  });
  std::size_t back_at = 0;
  std::vector<Cell> after;
  Then([&, this] {
    back_at = t.link->sent.size();
    after = TextArea(t.door.screen);
    Remote("ing\r");
  });

  EXPECT_EQ(InterruptedInput(), "Spring");
  EXPECT_EQ(events, (std::vector<std::string>{"suspend", "run /nonexistent/COMMAND.COM", "resume"}));
  ASSERT_EQ(told.size(), 6u);
  EXPECT_EQ(told[0], "The shell could not be started: /nonexistent/COMMAND.COM");
  EXPECT_EQ(told[1], "No such file or directory");
  EXPECT_TRUE(after == before) << "the screen is put back";
  const std::string sent = t.link->sent.substr(0, back_at);
  EXPECT_NE(sent.find("Sysop has exited to DOS ..."), std::string::npos);
  EXPECT_EQ(sent.find("could not be started"), std::string::npos) << "the reason is the sysop's alone";
  EXPECT_EQ(sent.find("I'm back"), std::string::npos) << "no continue prompt for a shell that never ran";
  EXPECT_EQ(t.door.pending_error, kErrFileNotFound);
  EXPECT_EQ(t.door.pending_error_line, 230);
}

// The door's own terminal may be the caller's: F5 gives a shell there only
// in a LOCAL run or where the sysop allowed it. Elsewhere the sysop's
// screen says how to allow it, the caller sees nothing, and the input goes
// on with both screens as they were.
TEST_F(ChatTest, ShellOnlyWhereTheSysopAllowedIt) {
  const struct {
    bool local_run;
    const char* setting;  // VESTIBAR_SHELL; null = unset
    bool shell_runs;
  } cases[] = {
      {false, nullptr, false}, {false, "off", false}, {false, "", false}, {false, "yes", false},
      {false, "on", true},     {false, "ON", true},   {true, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.local_run ? "LOCAL, " : "") + "VESTIBAR_SHELL=" +
                 (c.setting ? c.setting : "(unset)"));
    ScopedEnv setting("VESTIBAR_SHELL", c.setting);
    t.door.arguments = c.local_run ? std::vector<std::string>{"QUILLM.CFG", "LOCAL"}
                                   : std::vector<std::string>{"QUILLM.CFG"};
    events.clear();
    DoorCls(t.door, 0);
    t.link->TakeSent();
    std::vector<Cell> before;
    std::string caller_before;
    Then([&, this] {
      before = TextArea(t.door.screen);
      caller_before = t.link->sent;
      Keys({kF5});
    });
    std::vector<std::string> told;
    Then([&, this] {
      for (int row = 10; row <= 13; ++row) told.push_back(Row(t.door.screen, row));
      Keys({c.shell_runs ? "\r" : " "});  // the prompt after the shell, or read
    });
    std::vector<Cell> after;
    std::string caller_after;
    Then([&, this] {
      after = TextArea(t.door.screen);
      caller_after = t.link->sent;
      Remote("ing\r");
    });

    EXPECT_EQ(InterruptedInput(), "Spring");
    steps_.clear();
    EXPECT_TRUE(after == before) << "the sysop's screen is put back";
    if (c.shell_runs) {
      ASSERT_EQ(events.size(), 3u);
      EXPECT_EQ(events[1].substr(0, 4), "run ");
      continue;
    }
    EXPECT_TRUE(events.empty()) << "no shell ran, the console was never lent";
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0].substr(0, 14), "No shell here:");
    EXPECT_EQ(told[3], "To allow the shell, start the door with VESTIBAR_SHELL=on.");
    EXPECT_EQ(Visible(caller_after), Visible(caller_before)) << "the caller is sent nothing";
  }
}

TEST_F(ChatTest, HeadlessDoorHasNoShell) {
  t.door.console = std::make_unique<HeadlessConsole>();
  DosShell(t.door);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(t.link->sent, "") << "the caller is told nothing";
}

TEST(ShellProgramTest, ComspecThenShellThenBinSh) {
  const struct {
    const char* comspec;
    const char* shell;
    const char* program;
  } cases[] = {
      {"/opt/dos/COMMAND.COM", "/bin/bash", "/opt/dos/COMMAND.COM"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},
      {nullptr, nullptr, "/bin/sh"},
      {"", "", "/bin/sh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShellProgram(c.comspec, c.shell), c.program)
        << (c.comspec ? c.comspec : "unset") << " / " << (c.shell ? c.shell : "unset");
}

// A saved screen from its cells, row by row.
std::array<std::uint16_t, kSavedScreenWords> Saved(const std::function<Cell(int row, int col)>& cell) {
  std::array<std::uint16_t, kSavedScreenWords> saved{};
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const Cell c = cell(row, col);
      saved[(row - 1) * 80 + col - 1] = static_cast<std::uint16_t>(c.ch | c.attr << 8);
    }
  return saved;
}

TEST(RedrawScreenTest, RunsOfOneColourGoOutTogether) {
  TestDoor t;
  testing::MakeRemoteAnsiCaller(t.door);
  // "Hi!" yellow on blue, then a blinking red X, then blanks.
  const auto saved = Saved([](int row, int col) {
    if (row == 1 && col <= 3) return Cell{static_cast<std::uint8_t>("Hi!"[col - 1]), 0x1E};
    if (row == 1 && col == 4) return Cell{'X', 0x8C};
    return Cell{' ', 0x07};
  });
  RedrawScreen(t.door, saved);

  const std::string blank_row = "\x1b[0;37;40m" + std::string(80, ' ') + "\x1b[0m";
  std::string expected =
      "\x1b[1;37;40m\x1b[2J"
      "\x1b[1;1f\x1b[1;33;44mHi!\x1b[0m"
      "\x1b[1;4f\x1b[1;31;40m\x1b[5;31;40mX\x1b[0m"
      // The blank after the X changes colour: the empty run of the X's
      // colours goes out first, then the blank on its own.
      "\x1b[1;5f\x1b[1;31;40m\x1b[5;31;40m\x1b[0m"
      "\x1b[1;5f\x1b[0;37;40m \x1b[0m"
      "\x1b[1;6f\x1b[0;37;40m" + std::string(75, ' ') + "\x1b[0m\r\n";
  for (int row = 2; row <= 23; ++row)
    expected += "\x1b[" + std::to_string(row) + ";1f" + blank_row + (row < 23 ? "\r\n" : "");
  EXPECT_EQ(Visible(t.link->sent), Visible(expected));
}

TEST(RedrawScreenTest, ManyColoursAndBlinkAsAnOutsideTerminalShowsThem) {
  TestDoor t;
  testing::MakeRemoteAnsiCaller(t.door);
  // Runs of five cells share an attribute; every colour pair turns up, a
  // third of the runs blink, and the characters span CP437's printable
  // range (box drawing and accented letters included).
  const auto saved = Saved([](int row, int col) {
    const int run = (row * 16 + (col - 1) / 5) % 256;
    const auto attr = static_cast<std::uint8_t>(run % 3 == 0 ? run | 0x80 : run & 0x7F);
    const int code = 0x20 + (row * 37 + col * 11) % 0xDF;  // 0x20-0xFE
    return Cell{static_cast<std::uint8_t>(code == 0x7F ? '#' : code), attr};
  });
  RedrawScreen(t.door, saved);

  // Blink, which pyte lacks, read from the caller's bytes by a screen of
  // our own that saw nothing else.
  LocalScreen caller;
  caller.Write(t.link->sent);
  for (int row = 1; row <= LocalScreen::kTextRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const std::uint16_t word = saved[(row - 1) * 80 + col - 1];
      ASSERT_EQ(caller.At(row, col).attr & 0x80, (word >> 8) & 0x80) << "blink at " << row << "," << col;
    }

  std::string why;
  const auto shown = RenderWithPyte(t.link->sent, &why);
  if (!shown) GTEST_SKIP() << why;
  for (int row = 1; row <= LocalScreen::kTextRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const std::uint16_t word = saved[(row - 1) * 80 + col - 1];
      // pyte has no blink: the attribute is compared without bit 7.
      const Cell expected{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>((word >> 8) & 0x7F)};
      ASSERT_EQ((*shown)[row - 1][col - 1], expected) << "caller " << row << "," << col;
    }
}

// The real shell backend on a pseudo-terminal standing in for the sysop's.
class PosixShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    terminal_ = name;
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  // An executable script in the scratch directory.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.Path(name);
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  TempDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string terminal_;
};

TEST_F(PosixShellTest, RunsOnTheTerminalAndGivesItsStatus) {
  // A descriptor the door holds open, as it holds the caller's line.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  const std::string report = dir_.Path("report");
  const std::string probe = Script(
      "probe", "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)\n"
               "echo \"$in\n$out\n$err\" > " + report + "\n"
               "( : < /dev/tty ) 2>/dev/null && echo controlling >> " + report + "\n"
               "[ -e /proc/$$/fd/" + std::to_string(held) + " ] && echo leaked >> " + report + "\n"
               "exit 3\n");
  PosixShell shell(slave_);
  EXPECT_EQ(shell.RunShell(probe), 3);
  EXPECT_EQ(ReadFile(report), terminal_ + "\n" + terminal_ + "\n" + terminal_ + "\ncontrolling\n")
      << "stdin, stdout and stderr are the terminal, which is the shell's own";
  ::close(held);

  EXPECT_EQ(shell.RunShell(Script("killed", "kill -TERM $$\n")), 128 + 15);
}

// The door told to end while the sysop is in the shell (the BBS's SIGTERM
// before its SIGKILL): the shell is hung up and the door goes on to its
// exit, instead of waiting for a shell that may run for hours. In a child,
// so that the signal stays out of the test runner.
TEST_F(PosixShellTest, DoorToldToEndHangsTheShellUp) {
  const pid_t child = ::fork();
  if (child == 0) {
    PrepareLinkSignals();
    ::setenv("DOOR_PID", std::to_string(::getpid()).c_str(), 1);
    PosixShell shell(slave_);
    const int status = shell.RunShell(Script("stays", "kill -TERM $DOOR_PID\nsleep 30\nexit 0\n"));
    ::_exit(status == 128 + SIGHUP || status == 128 + SIGKILL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the shell ran its course instead of being hung up";
}

TEST_F(PosixShellTest, ProgramThatCannotStartGivesErrno) {
  WriteFile(dir_.Path("not-executable"), "#!/bin/sh\n");
  const struct {
    std::string program;
    int err;
  } cases[] = {
      {dir_.Path("no-such-shell"), ENOENT},
      {dir_.path(), EACCES},
      {dir_.Path("not-executable"), EACCES},
  };
  PosixShell shell(slave_);
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(shell.RunShell(c.program), -1) << c.program;
    EXPECT_EQ(errno, c.err) << c.program;
  }
  errno = 0;
  EXPECT_EQ(PosixShell(-1).RunShell("/bin/sh"), -1) << "no terminal";
  EXPECT_EQ(errno, ENOTTY);
}

}  // namespace
}  // namespace vestibar
