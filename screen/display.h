// Colour markup and the dual output: every text the door shows goes through
// Display, which builds one byte string and hands the same bytes to the
// caller's link and to the sysop's local screen, so the two cannot drift.
//
// Markup: a span is a markup character, text, and the same character again;
// "*" before the opener dims it (colour - 8), "%" makes it blink.
//   @ 11/3   ^ 12/4   | 13/5   { 14/6   } 15/7   ~ 9/1   ` 10/2
#pragma once

#include <string>
#include <string_view>

#include "base/door.h"

namespace vestibar {

// Arguments of Display after the text, in the door's order. Flags count as
// on when non-zero; row and col 0 keep the current cursor position.
struct DisplayOptions {
  int fg = 0;
  int bg = 0;
  int blink = 0;
  int beep = 0;
  int row = 0;
  int col = 0;
  int newline = 0;
  int centre = 0;      // exactly 1 centres on the 80-column line
  int letter_case = 0; // 1 upper, -1 lower (ASCII letters only)
  int markup = 0;
};

// The two halves of one 10-byte SGR sequence: "\x1b[1;33;" and "40m".
struct AnsiColorParts {
  std::string fore;
  std::string back;
  std::string Sequence() const { return fore + back; }
};

AnsiColorParts AnsiColor(const Door& door, int fg, int bg);
void Display(Door& door, std::string_view text, const DisplayOptions& options = {});
void NewLines(Door& door, int count);
// Removes prefixes and the opening characters of markup spans from a plain
// copy of a text, the first half of what Display does to it.
std::string StripMarkup(std::string_view text);

// Colour a markup character gives its span (0 when it is none).
int MarkupColor(char c);

}  // namespace vestibar
