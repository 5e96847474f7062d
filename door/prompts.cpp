#include "door/prompts.h"

#include <string>

#include "door/input.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace vestibar {

void PressEnter(Door& door) {
  DoorState& s = door.state;
  if (s.CursorRow == 23) NewLines(door, 1);
  const Integer row = s.CursorRow, col = s.CursorCol;
  if (s.AnsiOk == kOn) {
    ClrEol(door, 23, 1, 0);
    Display(door, " Press (%}ENTER}) to Continue ", {.fg = 12, .row = 23, .col = 1, .centre = 1, .markup = 1});
  } else {
    if (s.CursorRow < 23) NewLines(door, 1);
    Display(door, std::string(27, ' ') + " Press (ENTER) to Continue ", {.fg = 15});
  }
  s.NoInputNewline = 1;
  DoorInput(door, {.max_length = 1, .echo_fg = 10, .auto_return = 1, .prompt_fg = 11, .echo = 0});
  if (s.AnsiOk == kOn) {
    ClrEol(door, 23, 1, 0);
    s.CursorRow = row;
    s.CursorCol = col;
  }
}

}  // namespace vestibar
