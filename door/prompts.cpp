#include "door/prompts.h"

#include <string>
#include <string_view>

#include "door/input.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace vestibar {

namespace {

// The row both prompts stand on: the last row of the text area.
constexpr int kPromptRow = LocalScreen::kTextRows;

// What sets the two continue prompts apart. `offers_exit` also changes how
// the bottom row is made free: PressEnter scrolls off it, ContinueOrExit
// wipes it when the cursor is elsewhere.
struct PromptForm {
  bool offers_exit;
  std::string_view ansi_text;  // with markup, centred on the bottom row
  std::string plain_text;      // for a caller without ANSI, at the cursor
  int plain_newline;           // line end after the plain text
};

// Shows a continue prompt, waits for one key and, for an ANSI caller,
// wipes the prompt again and puts the door's cursor back.
void RunPrompt(Door& door, const PromptForm& form) {
  DoorState& s = door.state;
  Integer row = 0, col = 0;
  {
    // The prompt reaches the caller in one send rather than one per piece.
    const CallerGather gather(door);
    if (form.offers_exit) {
      if (s.CursorRow != kPromptRow) ClrEol(door, kPromptRow, 1, 0);
    } else if (s.CursorRow == kPromptRow) {
      NewLines(door, 1);
    }
    row = s.CursorRow;
    col = s.CursorCol;
    if (s.AnsiOk == kOn) {
      ClrEol(door, kPromptRow, 1, 0);
      Display(door, form.ansi_text, {.fg = 12, .row = kPromptRow, .col = 1, .centre = 1, .markup = 1});
    } else {
      if (s.CursorRow < kPromptRow) NewLines(door, 1);
      Display(door, form.plain_text, {.fg = 15, .newline = form.plain_newline});
    }
  }
  s.NoInputNewline = 1;
  DoorInput(door, {.max_length = 1, .echo_fg = 10, .auto_return = 1, .prompt_fg = 11, .echo = 0});
  if (s.AnsiOk == kOn) {
    ClrEol(door, kPromptRow, 1, 0);
    s.CursorRow = row;
    s.CursorCol = col;
  }
}

}  // namespace

void PressEnter(Door& door) {
  RunPrompt(door, {.offers_exit = false,
                   .ansi_text = " Press (%}ENTER}) to Continue ",
                   .plain_text = std::string(27, ' ') + " Press (ENTER) to Continue ",
                   .plain_newline = 0});
}

void ContinueOrExit(Door& door) {
  RunPrompt(door, {.offers_exit = true,
                   .ansi_text = " Press (%}ENTER}) to Continue or (%}E}) to Exit ",
                   .plain_text = std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit",
                   .plain_newline = 1});
}

}  // namespace vestibar
