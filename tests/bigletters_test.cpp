#include "screen/bigletters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "screen/font8x8.h"
#include "support/fakes.h"

namespace vestibar {
namespace {

using Glyph = std::array<std::uint8_t, 8>;

bool IsBlank(const Glyph& glyph) {
  for (std::uint8_t bits : glyph) {
    if (bits != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The font table: checks that catch a table that is shifted, truncated,
// mis-parsed or has letters drawn alike.

TEST(Font8x8Test, BlankCodesAreEmptyAndEveryOtherGlyphHasPixels) {
  EXPECT_TRUE(IsBlank(kFont8x8[0x00]));
  EXPECT_TRUE(IsBlank(kFont8x8[0x20]));
  for (int code = 0x01; code <= 0x7F; ++code) {
    if (code == 0x20) continue;
    EXPECT_FALSE(IsBlank(kFont8x8[code])) << "code 0x" << std::hex << code;
  }
}

TEST(Font8x8Test, PrintableGlyphsAreAllDifferent) {
  std::set<Glyph> seen;
  for (int code = 0x21; code <= 0x7E; ++code) {
    EXPECT_TRUE(seen.insert(kFont8x8[code]).second)
        << "'" << static_cast<char>(code) << "' repeats an earlier glyph";
  }
  // The three that readers confuse most, named so a failure says which.
  EXPECT_NE(kFont8x8['l'], kFont8x8['1']);
  EXPECT_NE(kFont8x8['l'], kFont8x8['I']);
  EXPECT_NE(kFont8x8['1'], kFont8x8['I']);
  EXPECT_NE(kFont8x8['O'], kFont8x8['0']);
}

// Letters set side by side need the right column and the bottom row free;
// a table drawn one pixel off, or read with its bits reversed, breaks this.
TEST(Font8x8Test, PrintableGlyphsKeepTheirSpacingColumnAndRow) {
  const std::string reaching_right = "_";
  const std::string reaching_down = ",_gjpqy";
  for (int code = 0x21; code <= 0x7E; ++code) {
    const Glyph& glyph = kFont8x8[code];
    const char ch = static_cast<char>(code);
    if (reaching_right.find(ch) == std::string::npos) {
      for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(glyph[row] & 0x01, 0) << "'" << ch << "' row " << row;
      }
    }
    if (reaching_down.find(ch) == std::string::npos) {
      EXPECT_EQ(glyph[7], 0) << "'" << ch << "' bottom row";
    }
  }
  for (char ch : reaching_down) EXPECT_NE(kFont8x8[ch][7], 0) << "'" << ch << "' descender";
}

// ---------------------------------------------------------------------------
// BigLetters

// A section of the screen as a picture: the ink character shows as '#', a
// blank as '.', anything else as '?'.
std::vector<std::string> Picture(const LocalScreen& screen, int top, int left, int height,
                                 int width, std::uint8_t ink = '#') {
  std::vector<std::string> rows;
  for (int row = top; row < top + height; ++row) {
    std::string line;
    for (int col = left; col < left + width; ++col) {
      const std::uint8_t ch = screen.At(row, col).ch;
      line += ch == ink ? '#' : ch == ' ' ? '.' : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

// The look of the font, pinned down: "Hi" at row 3, column 5, with a
// one-cell margin all round that must stay blank. The door has no link.
TEST(BigLettersTest, DrawsHiAsThisPicture) {
  Door door(nullptr, nullptr, nullptr);
  BigLetters(door, "Hi", "#", 3, 5, 0x0E);

  const std::vector<std::string> expected = {
      "..................",
      ".##..##....##.....",
      ".##..##...........",
      ".##..##...###.....",
      ".######....##.....",
      ".##..##....##.....",
      ".##..##....##.....",
      ".##..##...####....",
      "..................",
      "..................",
  };
  EXPECT_EQ(Picture(door.screen, 2, 4, 10, 18), expected);
  EXPECT_EQ(door.screen.At(3, 5), (Cell{'#', 0x0E}));
  EXPECT_EQ(door.screen.At(3, 7), (Cell{' ', 0x07})) << "a clear pixel was written";
}

// A door over a screen full of a background pattern, with a recording link
// attached so that anything sent to the caller would show.
class BigLettersScreenTest : public ::testing::Test {
 protected:
  BigLettersScreenTest() {
    auto link = std::make_unique<testing::FakeLink>();
    link_ = link.get();
    door_.link = std::move(link);
    PaintBackground();
  }

  // Covers every cell with the pattern, so that any cell drawn shows.
  void PaintBackground() {
    for (int row = 1; row <= LocalScreen::kRows; ++row) {
      for (int col = 1; col <= LocalScreen::kCols; ++col) {
        door_.screen.Put(row, col, Background(row, col));
      }
    }
  }

  static Cell Background(int row, int col) {
    return Cell{static_cast<std::uint8_t>('a' + (row * 7 + col) % 26), 0x17};
  }

  // Every cell that is not in `drawn` still holds the background.
  void ExpectBackgroundExcept(const std::set<std::pair<int, int>>& drawn) {
    for (int row = 1; row <= LocalScreen::kRows; ++row) {
      for (int col = 1; col <= LocalScreen::kCols; ++col) {
        if (drawn.count({row, col}) == 0) {
          ASSERT_EQ(door_.screen.At(row, col), Background(row, col))
              << "row " << row << " col " << col;
        }
      }
    }
  }

  Door door_{nullptr, nullptr, nullptr};
  testing::FakeLink* link_ = nullptr;
};

struct FillCase {
  const char* fill;
  std::uint8_t ink;
};

// Set pixels take the fill character and attribute; clear pixels keep the
// background, cell for cell over the whole screen.
TEST_F(BigLettersScreenTest, SetPixelsTakeTheFillAndClearPixelsKeepTheBackground) {
  const FillCase cases[] = {{"#", '#'}, {"", 219}, {"*x", '*'}, {"\xB1", 0xB1}};
  for (const FillCase& c : cases) {
    SCOPED_TRACE(std::string("fill \"") + c.fill + "\"");
    PaintBackground();
    BigLetters(door_, "A&", c.fill, 10, 30, 0x4F);

    std::set<std::pair<int, int>> drawn;
    for (int g = 0; g < 8; ++g) {
      for (int k = 0; k < 2; ++k) {
        for (int bit = 0; bit < 8; ++bit) {
          if ((kFont8x8["A&"[k]][g] & (0x80 >> bit)) == 0) continue;
          const int row = 10 + g;
          const int col = 30 + 8 * k + bit;
          drawn.insert({row, col});
          EXPECT_EQ(door_.screen.At(row, col), (Cell{c.ink, 0x4F})) << row << "," << col;
        }
      }
    }
    ExpectBackgroundExcept(drawn);
  }
}

// The title screen draws at row 0: the top pixel row falls off the screen
// and must not land anywhere else. 'T' has a bar on top and a stem below.
TEST_F(BigLettersScreenTest, RowZeroHidesTheTopPixelRow) {
  BigLetters(door_, "T", "#", 0, 1, 0x0F);
  // '?' is the background showing through.
  const std::vector<std::string> expected = {
      "??##????", "??##????", "??##????", "??##????", "??##????", "??##????", "????????",
  };
  EXPECT_EQ(Picture(door_.screen, 1, 1, 7, 8), expected);
  std::set<std::pair<int, int>> drawn;
  for (int row = 1; row <= 6; ++row) {
    drawn.insert({row, 3});
    drawn.insert({row, 4});
  }
  ExpectBackgroundExcept(drawn);
}

// Clipping at every edge, and texts that draw nothing at all.
struct ClipCase {
  const char* name;
  std::string text;
  int row;
  int col;
  std::vector<std::pair<int, int>> drawn;  // every cell that must change
};

TEST_F(BigLettersScreenTest, ClipsAtTheEdgesAndDrawsNothingWhereItShould) {
  // 'W' is ##...##. ; its glyph rows 0-2 are alike.
  const std::vector<std::pair<int, int>> w_right_edge = {
      {1, 77}, {1, 78}, {2, 77}, {2, 78}, {3, 77}, {3, 78}, {4, 77}, {4, 78}, {4, 80},
      {5, 77}, {5, 78}, {5, 79}, {5, 80}, {6, 77}, {6, 78}, {6, 79}, {7, 77}, {7, 78}};
  const std::vector<std::pair<int, int>> w_left_edge = {
      {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2},
      {5, 1}, {5, 2}, {6, 1}, {6, 2}, {7, 1}, {7, 2}};
  const std::vector<std::pair<int, int>> t_bottom = {
      {24, 1}, {24, 2}, {24, 3}, {24, 4}, {24, 5}, {24, 6}, {25, 3}, {25, 4}};
  const ClipCase cases[] = {
      {"empty text", "", 5, 5, {}},
      {"upper codes only", "\xB0\xDB\xFF", 5, 5, {}},
      {"spaces only", "   ", 5, 5, {}},
      {"whole text past column 80", "WWW", 1, 81, {}},
      {"whole text above the screen", "W", -8, 1, {}},
      {"whole text below the screen", "W", 26, 1, {}},
      {"letter cut at column 80", "W", 1, 77, w_right_edge},
      {"second letter past column 80", "\xDBW", 1, 69, w_right_edge},
      {"letter cut at column 1", "W", 1, -4, w_left_edge},
      {"letter cut at row 25", "T", 24, 1, t_bottom},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaintBackground();
    door_.screen.MoveCursor(12, 40);
    const std::uint64_t version = door_.screen.Version();

    BigLetters(door_, c.text, "#", c.row, c.col, 0x0F);

    for (const auto& [row, col] : c.drawn) {
      EXPECT_EQ(door_.screen.At(row, col), (Cell{'#', 0x0F})) << row << "," << col;
    }
    ExpectBackgroundExcept({c.drawn.begin(), c.drawn.end()});
    if (c.drawn.empty()) {
      EXPECT_EQ(door_.screen.Version(), version) << "the screen changed";
      EXPECT_EQ(door_.screen.CursorRow(), 12);
      EXPECT_EQ(door_.screen.CursorCol(), 40);
    }
  }
}

// A code without a glyph still takes its 8 columns.
TEST(BigLettersTest, UpperCodesAdvanceEightColumns) {
  Door door(nullptr, nullptr, nullptr);
  BigLetters(door, "I\xC8I", "#", 1, 1, 0x07);
  EXPECT_EQ(Picture(door.screen, 1, 1, 1, 24)[0], ".####............####...");
}

// A text far longer than the line must not wrap, crash or run for ever.
TEST_F(BigLettersScreenTest, LongTextIsCutAtTheRightEdge) {
  const std::string text(100000, 'H');
  BigLetters(door_, text, "#", 10, 75, 0x07);
  EXPECT_EQ(Picture(door_.screen, 13, 75, 1, 6)[0], "######");
  EXPECT_EQ(door_.screen.At(14, 1), Background(14, 1)) << "wrapped onto the next line";
}

// The banner is a local-screen effect: nothing for the caller, the door's
// own cursor untouched, the local cursor on the last cell drawn.
TEST_F(BigLettersScreenTest, SendsNothingAndLeavesTheDoorCursorAlone) {
  door_.state.CursorRow = 5;
  door_.state.CursorCol = 7;
  BigLetters(door_, "Hi", "", 3, 5, 0x0E);

  EXPECT_EQ(link_->send_calls, 0);
  EXPECT_EQ(link_->sent, "");
  EXPECT_EQ(door_.state.CursorRow, 5);
  EXPECT_EQ(door_.state.CursorCol, 7);
  // The last pixel row drawn is glyph row 6 (screen row 9); its last set
  // pixel is the right end of the foot of 'i', column 13 + 4.
  EXPECT_EQ(door_.screen.CursorRow(), 9);
  EXPECT_EQ(door_.screen.CursorCol(), 17);
}

}  // namespace
}  // namespace vestibar
