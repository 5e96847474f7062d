#include "screen/attributes.h"

#include <algorithm>

namespace vestibar {

std::uint8_t PackAttr(int fg, int bg) {
  int attr = (bg & 15) * 16 + (fg & 15);
  if (fg & 16) attr += 128;
  return static_cast<std::uint8_t>(attr & 0xFF);
}

ColorPair UnpackAttr(std::uint8_t attr) {
  return ColorPair{(attr & 15) + ((attr & 0x80) ? 16 : 0), (attr / 16) & 7};
}

CellPosition LocalBackspace(Door& door) {
  LocalScreen& screen = door.screen;
  int row = screen.CursorRow();
  int col = screen.CursorCol();
  if (col != 1) {
    --col;
  } else if (row != 1) {
    --row;
    col = LocalScreen::kCols;
  }
  // Like the teletype call: the character goes, the cell keeps its colour,
  // and the cursor moves on past it.
  screen.Put(row, col, Cell{' ', screen.At(row, col).attr});
  screen.MoveCursor(row, col);
  if (col < LocalScreen::kCols) screen.MoveCursor(row, col + 1);
  return CellPosition{row, col};
}

void VideoCopy(Door& door, std::span<std::uint16_t> buffer, int /*page*/, int /*no_wait*/) {
  const std::size_t words = std::min(buffer.size(), kSavedScreenWords);
  for (std::size_t i = 0; i < words; ++i) {
    const Cell& cell = door.screen.At(static_cast<int>(i / 80) + 1, static_cast<int>(i % 80) + 1);
    buffer[i] = static_cast<std::uint16_t>(cell.ch | (cell.attr << 8));
  }
}

void ScrSave(Door& door, std::span<std::uint16_t> buffer, int page, int no_wait) {
  VideoCopy(door, buffer, page, no_wait);
}

}  // namespace vestibar
