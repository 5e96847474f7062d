// Banner text on the sysop's screen, eight cells high per letter.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/door.h"

namespace vestibar {

// Draws `text` in the 8x8 font straight into the local screen, the top-left
// pixel of the first letter at (row, col), each letter 8 columns wide. Set
// pixels become the first byte of `fill` (the full block 219 when `fill` is
// empty) in `attr`; clear pixels leave the screen as it was, so banners can be
// laid over a background. Codes 128-255 draw nothing but take their 8 columns.
// Cells off the screen are skipped (row 0 hides the top pixel row). Nothing
// goes to the caller and the door's own cursor is untouched; the local
// cursor ends on the last cell drawn.
void BigLetters(Door& door, std::string_view text, std::string_view fill, int row, int col,
                std::uint8_t attr);

}  // namespace vestibar
