// PC text attributes and the small routines that work on local cells
// directly: packing colours, the local destructive backspace, screen copy.
#pragma once

#include <cstdint>
#include <span>

#include "base/door.h"

namespace vestibar {

// Foreground 16-31 means the colour minus 16, blinking (bit 7).
std::uint8_t PackAttr(int fg, int bg);

struct ColorPair {
  int fg = 0;  // 16 added when the attribute blinks
  int bg = 0;
};
ColorPair UnpackAttr(std::uint8_t attr);

struct CellPosition {
  int row = 1;
  int col = 1;
};
// Erases the cell before the local cursor (wrapping to the end of the row
// above) and returns where it was.
CellPosition LocalBackspace(Door& door);

// Copies the local screen into `buffer` as 2000 words, row by row from the
// top left: character in the low byte, attribute in the high byte. Page and
// no_wait are kept for callers' sake; there is no retrace to wait for here.
void VideoCopy(Door& door, std::span<std::uint16_t> buffer, int page, int no_wait);
void ScrSave(Door& door, std::span<std::uint16_t> buffer, int page, int no_wait);

inline constexpr std::size_t kSavedScreenWords = 2000;

}  // namespace vestibar
