#include "screen/boxit.h"

#include <string>

#include "screen/display.h"

namespace vestibar {

namespace {

// The eight frame characters of one style (CP437 codes).
struct FrameChars {
  char top_left, top_right, bottom_left, bottom_right, vertical, horizontal, title_left,
      title_right;
};

FrameChars StyleChars(int style) {
  switch (style) {
    case 1: return {'\xDA', '\xBF', '\xC0', '\xD9', '\xB3', '\xC4', '\xB4', '\xC3'};
    case 2: return {'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD', '\xB5', '\xC6'};
    case 3: return {'\xD6', '\xB7', '\xD3', '\xBD', '\xBA', '\xC4', '\xB4', '\xC3'};
    case 4: return {'\xD5', '\xB8', '\xD4', '\xBE', '\xB3', '\xCD', '\xB5', '\xC6'};
    default: return {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  }
}

std::string Repeat(char c, int count) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

// Redraws what lies under one row segment of the shadow, darker, on the
// shadow background. `shadow_fg` carries over between segments of one box.
void ShadowSegment(Door& door, int row, int first_col, int last_col, int background,
                   int& shadow_fg) {
  // Display cannot place text below the text area; a shadow row there would
  // land on row 23 instead.
  if (row > LocalScreen::kTextRows) return;
  std::string under;
  for (int col = first_col; col <= last_col; ++col) {
    if (col > LocalScreen::kCols) continue;
    const Cell& cell = door.screen.At(row, col);
    under += static_cast<char>(cell.ch);
    shadow_fg = (cell.attr & 0x0F) - 8;
    if (shadow_fg < 1) shadow_fg = 8;
  }
  Display(door, under, {.fg = shadow_fg, .bg = background, .row = row, .col = first_col});
}

}  // namespace

void BoxIt(Door& door, const BoxSpec& b) {
  const FrameChars f = StyleChars(b.style);
  const int inner = b.right - b.left - 1;
  const bool filled = b.fill_fg != 0 || b.fill_bg != 0;
  const bool shadowed = b.shadow >= 1 && b.shadow <= 7;
  const DisplayOptions frame{.fg = b.border_fg, .bg = b.border_bg};
  auto frame_at = [&](int row, int col) {
    DisplayOptions o = frame;
    o.row = row;
    o.col = col;
    return o;
  };
  int shadow_fg = 0;

  std::string_view title = b.title;
  if (static_cast<int>(title.size()) > inner - 4) title = {};
  if (!title.empty()) {
    const std::string padded = " " + std::string(title) + " ";
    const int spare = inner - static_cast<int>(padded.size());
    const int k = spare / 2 - 1;
    Display(door, f.top_left + Repeat(f.horizontal, k) + f.title_left, frame_at(b.top, b.left));
    Display(door, padded, {.fg = b.title_fg, .bg = b.title_bg});
    Display(door, f.title_right + Repeat(f.horizontal, spare % 2 ? k + 1 : k) + f.top_right, frame);
  } else {
    Display(door, f.top_left + Repeat(f.horizontal, inner) + f.top_right, frame_at(b.top, b.left));
  }

  for (int row = b.top + 1; row <= b.bottom - 1; ++row) {
    Display(door, std::string(1, f.vertical), frame_at(row, b.left));
    if (filled)
      Display(door, Repeat(static_cast<char>(b.fill_char), inner), {.fg = b.fill_fg, .bg = b.fill_bg});
    Display(door, std::string(1, f.vertical), frame_at(row, b.right));
    if (shadowed) ShadowSegment(door, row, b.right + 1, b.right + 2, b.shadow, shadow_fg);
  }

  Display(door, f.bottom_left + Repeat(f.horizontal, inner) + f.bottom_right,
          frame_at(b.bottom, b.left));
  if (shadowed) {
    ShadowSegment(door, b.bottom, b.right + 1, b.right + 2, b.shadow, shadow_fg);
    ShadowSegment(door, b.bottom + 1, b.left + 2, b.right + 2, b.shadow, shadow_fg);
  }
}

}  // namespace vestibar
