// BigLetters: the BIOS-style banner writer, poking cells directly.
#include "screen/bigletters.h"

#include <cstddef>

#include "base/local_screen.h"
#include "screen/font8x8.h"

namespace vestibar {
namespace {

constexpr std::uint8_t kFullBlock = 219;
constexpr int kGlyphSize = 8;

// The character set pixels are drawn with.
std::uint8_t FillChar(std::string_view fill) {
  return fill.empty() ? kFullBlock : static_cast<std::uint8_t>(fill.front());
}

}  // namespace

void BigLetters(Door& door, std::string_view text, std::string_view fill, int row, int col,
                std::uint8_t attr) {
  const Cell ink{FillChar(fill), attr};
  bool drew = false;
  int last_row = 0;
  int last_col = 0;
  for (int glyph_row = 0; glyph_row < kGlyphSize; ++glyph_row) {
    const int screen_row = row + glyph_row;
    if (screen_row < 1 || screen_row > LocalScreen::kRows) continue;
    for (std::size_t k = 0; k < text.size(); ++k) {
      // In 64 bits so that a long text far to the right cannot overflow.
      const long long left = col + static_cast<long long>(k) * kGlyphSize;
      if (left > LocalScreen::kCols) break;  // this letter and every later one are off screen
      const auto code = static_cast<std::uint8_t>(text[k]);
      if (code >= kFont8x8.size()) continue;
      const std::uint8_t bits = kFont8x8[code][glyph_row];
      for (int bit = 0; bit < kGlyphSize; ++bit) {
        if ((bits & (0x80 >> bit)) == 0) continue;
        const long long screen_col = left + bit;
        if (screen_col < 1 || screen_col > LocalScreen::kCols) continue;
        door.screen.Put(screen_row, static_cast<int>(screen_col), ink);
        drew = true;
        last_row = screen_row;
        last_col = static_cast<int>(screen_col);
      }
    }
  }
  if (drew) door.screen.MoveCursor(last_row, last_col);
}

}  // namespace vestibar
