// The continue prompts: the exact bytes an ANSI caller and a plain caller
// receive, where the door's cursor ends, and the bottom row on the sysop's
// screen while the prompt waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "door/prompts.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using testing::MakeCallerWithAnHour;
using testing::TestDoor;
using testing::Visible;

// What an empty Display at (row, col) in 0 on 0 sends an ANSI caller: the
// positioning, the colour and the reset.
std::string EmptyAt(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f\x1b[0;30;40m\x1b[0m";
}
// ClrEol(23, 1, 0) as an ANSI caller receives it.
const std::string kClearRow23 = EmptyAt(23, 1) + "\x1b[1;37;40m\x1b[0K" + EmptyAt(23, 1);
// A span in bright white that blinks, as the prompts' markup gives it.
std::string BlinkingWhite(const std::string& text) {
  return "\x1b[0m\x1b[1;37;40m\x1b[5;37;40m" + text + "\x1b[0m";
}

// A remote caller with an hour left at 10:00:05 who answers the prompt with
// `answer` as soon as the door waits, the bottom row of the sysop's screen
// and the bytes sent so far noted at that moment.
struct PromptRig {
  explicit PromptRig(std::string answer_keys) : answer(std::move(answer_keys)) {
    MakeCallerWithAnHour(t.door);
    t.clock->Set(10, 0, 5);
    t.clock->on_idle = [this] {
      if (answered) throw std::runtime_error("the prompt waits for a second key");
      answered = true;
      row_23_while_waiting = t.door.screen.RowText(23);
      sent_before_answer = t.link->sent;
      for (char c : answer) t.link->incoming.push_back(static_cast<unsigned char>(c));
    };
  }
  TestDoor t;
  std::string answer;
  bool answered = false;
  std::string row_23_while_waiting;
  std::string sent_before_answer;
};

TEST(PromptsTest, AnsiPromptsCentredOnRow23AndTheCursorPutBack) {
  struct Case {
    const char* name;
    std::function<void(Door&)> prompt;
    std::string shown;         // the prompt line as the caller receives it
    int input_col;             // where DoorInput's empty prompt stands
    std::string local_text;    // row 23 of the sysop's screen while waiting
    int local_col;
    int row_after;             // the door's row afterwards
  };
  const Case cases[] = {
      {"PressEnter", PressEnter,
       "\x1b[23;26f\x1b[1;31;40m Press (" + BlinkingWhite("ENTER") + "\x1b[1;31;40m) to Continue \x1b[0m",
       53, " Press (ENTER) to Continue ", 26, 5},
      {"ContinueOrExit", ContinueOrExit,
       "\x1b[23;19f\x1b[1;31;40m Press (" + BlinkingWhite("ENTER") + "\x1b[1;31;40m) to Continue or (" +
           BlinkingWhite("E") + "\x1b[1;31;40m) to Exit \x1b[0m",
       61, " Press (ENTER) to Continue or (E) to Exit ", 19, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRig rig("e");
    DoorState& s = rig.t.door.state;
    s.CursorRow = 5;
    s.CursorCol = 7;
    c.prompt(rig.t.door);

    // ContinueOrExit wipes row 23 first, which moves the cursor there, and
    // so returns to row 23; PressEnter returns to where it was called.
    const std::string first_clear = c.row_after == 23 ? kClearRow23 : "";
    const std::string input_prompt =
        "\x1b[23;" + std::to_string(c.input_col) + "f\x1b[1;36;40m\x1b[0m";
    EXPECT_EQ(Visible(rig.t.link->sent),
              Visible(first_clear + kClearRow23 + c.shown + input_prompt + kClearRow23));
    EXPECT_EQ(s.InputLine, "e");
    EXPECT_EQ(s.CursorRow, c.row_after);
    EXPECT_EQ(s.CursorCol, c.row_after == 23 ? 1 : 7);

    ASSERT_TRUE(rig.answered);
    EXPECT_EQ(rig.row_23_while_waiting.substr(c.local_col - 1, c.local_text.size()), c.local_text);
    EXPECT_EQ(rig.t.door.screen.RowText(23), std::string(80, ' ')) << "the prompt is wiped again";
  }
}

TEST(PromptsTest, PlainCallerGetsTheTextAtTheCursor) {
  const std::string press = std::string(27, ' ') + " Press (ENTER) to Continue ";
  const std::string exit = std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit";
  // A plain caller receives ClrEol's colour and erase sequence all the same.
  const std::string clear = "\x1b[1;37;40m\x1b[0K";
  struct Case {
    const char* name;
    std::function<void(Door&)> prompt;
    int row;
    std::string expected;
  };
  const Case cases[] = {
      // Off row 23: one line down first. On row 23: the line end scrolls,
      // and below the text area the caller gets a second one.
      {"PressEnter from row 5", PressEnter, 5, "\r\n" + press},
      {"PressEnter from row 23", PressEnter, 23, "\r\n\r\n" + press},
      // ContinueOrExit clears row 23 when it is elsewhere, which puts the
      // cursor on row 23; its text ends with a line end.
      {"ContinueOrExit from row 5", ContinueOrExit, 5, clear + exit + "\r\n\r\n"},
      {"ContinueOrExit from row 23", ContinueOrExit, 23, exit + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRig rig("\r");
    DoorState& s = rig.t.door.state;
    s.AnsiOk = 0;
    s.CursorRow = static_cast<Integer>(c.row);
    c.prompt(rig.t.door);
    EXPECT_EQ(Visible(rig.t.link->sent), Visible(c.expected));
    EXPECT_EQ(s.InputLine, "");
    EXPECT_EQ(s.NoInputNewline, 0) << "the key ends the wait without a line end";
  }
}

}  // namespace
}  // namespace vestibar
