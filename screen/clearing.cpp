#include "screen/clearing.h"

#include <string>

#include "screen/display.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

int FoldBackground(int colour) {
  if (colour >= 32) return 0;
  if (colour >= 24) return colour - 24;
  if (colour >= 16) return colour - 16;
  if (colour >= 8) return colour - 8;
  return colour;
}

bool InTextArea(int row, int col) {
  return row >= 1 && row <= LocalScreen::kTextRows && col >= 1 && col <= LocalScreen::kCols;
}

// Shared steps of ClrSol and ClrEol. The local copy is written without a
// line end: on row 23 one would scroll the sysop's window and leave the two
// screens a row apart.
void ClearRowPart(Door& door, int row, int local_col, int position_col,
                  const std::string& clear) {
  DoorState& s = door.state;
  if (s.DisplayOn == kOn) {
    door.screen.MoveCursor(row, local_col);
    door.screen.Write(clear);
  }
  if (s.Local == 0) {
    Display(door, "", {.row = row, .col = position_col});
    SendToCaller(door, clear);
  }
  Display(door, "", {.row = s.CursorRow, .col = s.CursorCol});
  door.screen.MoveCursor(s.CursorRow, s.CursorCol);
}

}  // namespace

void DoorCls(Door& door, int colour) {
  DoorState& s = door.state;
  s.CursorRow = 1;
  s.CursorCol = 1;
  const std::string clear = AnsiColor(door, 15, FoldBackground(colour)).Sequence() + "\x1b[2J";
  if (s.Local == 0) SendToCaller(door, s.AnsiOk == kOn ? clear : std::string("\f"));
  if (s.DisplayOn == kOn) {
    door.screen.MoveCursor(1, 1);
    if (s.AnsiOk == kOn) {
      door.screen.Write(clear + "\r\n");
    } else {
      door.screen.ClearWindow();
    }
    StatusLine(door);
  }
}

void ClrSol(Door& door, int row, int col, int bg) {
  if (!InTextArea(row, col)) return;
  ClearRowPart(door, row, 1, 1,
               AnsiColor(door, 15, bg).Sequence() + std::string(static_cast<std::size_t>(col), ' '));
}

void ClrEol(Door& door, int row, int col, int bg) {
  if (!InTextArea(row, col)) return;
  ClearRowPart(door, row, col, col, AnsiColor(door, 15, bg).Sequence() + "\x1b[0K");
}

}  // namespace vestibar
