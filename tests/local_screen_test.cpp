// The local screen's console driver: what the door writes to it lands in
// the right cells, however the bytes are split.
#include <gtest/gtest.h>

#include <random>

#include "base/local_screen.h"
#include "screen/attributes.h"
#include "support/fakes.h"
#include "support/reference_screen.h"

namespace vestibar {
namespace {

// Everything the door sends to "CONS:" in one stream.
const std::string kStream =
    "\x1b[2;5fHello\x1b[1;31;44mRed\x1b[0m\x1b[5;33;40mBlink\x1b[0m"
    "\x1b[10;78fwrap!\x1b[23;1fbottom\r\nscrolled\x1b[3;1fabcdef\x1b[3;3f\x1b[0K"
    "\x1b[1;37;41m\x1b[12;40fX\x1b[s\x1b[20;1f\x1b[uY\x1b[99;99fZ";

// Writes each piece in order into one fresh screen, so a stream split into pieces can be compared
// with the same stream written whole.
LocalScreen Feed(const std::vector<std::string>& pieces) {
  LocalScreen screen;
  for (const auto& piece : pieces) screen.Write(piece);
  return screen;
}

// Checks all 25 by 80 cells and then the cursor and current attribute; the window and the change
// counter are not compared.
bool SameCells(const LocalScreen& a, const LocalScreen& b) {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (!(a.At(row, col) == b.At(row, col))) return false;
  return a.CursorRow() == b.CursorRow() && a.CursorCol() == b.CursorCol() && a.Attr() == b.Attr();
}

// The default window ends at row 23, so the CR LF written on row 23 scrolls rows 1 to 23 up by
// one, and everything written before it shows one row higher than it was placed.
TEST(LocalScreenTest, InterpretsTheDoorsSequences) {
  const LocalScreen s = Feed({kStream});
  EXPECT_EQ(s.RowText(1).substr(4, 13), "HelloRedBlink");  // written on row 2, see the scroll below
  EXPECT_EQ(s.At(1, 5).attr, 0x07);
  EXPECT_EQ(s.At(1, 10).attr, 0x1C) << "bright red on blue";
  EXPECT_EQ(s.At(1, 13).attr, 0x86) << "blinking brown";
  // ESC[10;78f puts w, r and a in columns 78 to 80; the wrap waits until p arrives, which lands at
  // column 1 of row 11, and the scroll then moves both rows to 9 and 10.
  EXPECT_EQ(s.RowText(9).substr(77, 3), "wra") << "deferred wrap at column 80";
  EXPECT_EQ(s.RowText(10).substr(0, 2), "p!");
  EXPECT_EQ(s.RowText(22).substr(0, 6), "bottom") << "CR LF on row 23 scrolled the window";
  EXPECT_EQ(s.RowText(23).substr(0, 8), "scrolled");
  EXPECT_EQ(s.RowText(1).substr(4, 5), "Hello") << "row 2 moved up with the scroll";
  // These bytes come after the scroll, so row 3 is used as placed: abcdef is written, then
  // ESC[3;3f and ESC[0K blank columns 3 to 80.
  EXPECT_EQ(s.RowText(3).substr(0, 6), "ab    ") << "ESC[0K clears to the end of the row";
  // X at column 40 leaves the cursor at 41, ESC[s saves that, and ESC[u brings it back after the
  // jump to row 20, so Y lands at 41 in the colour set by 1;37;41.
  EXPECT_EQ(s.At(12, 40).ch, 'X');
  EXPECT_EQ(s.At(12, 41).ch, 'Y') << "cursor save and restore";
  EXPECT_EQ(s.At(12, 41).attr, 0x4F);
  // Row 99, column 99 is clamped to the whole screen's 25 by 80, not to the window.
  EXPECT_EQ(s.At(25, 80).ch, 'Z') << "positions are clamped to the screen";
  EXPECT_EQ(s.RowText(24), std::string(80, ' ')) << "scrolling never touches the status rows";
}

// Writing byte by byte and every two-way cut both split escape sequences at every possible point,
// so any state lost between writes would show.
TEST(LocalScreenTest, SplitAnywhereGivesTheSameScreen) {
  const LocalScreen whole = Feed({kStream});
  std::vector<std::string> bytes;
  for (char c : kStream) bytes.emplace_back(1, c);
  EXPECT_TRUE(SameCells(whole, Feed(bytes))) << "byte by byte";
  for (std::size_t cut = 1; cut < kStream.size(); ++cut)
    EXPECT_TRUE(SameCells(whole, Feed({kStream.substr(0, cut), kStream.substr(cut)}))) << "cut at " << cut;
}

TEST(LocalScreenTest, ClearScreenUsesTheColourAndHomes) {
  // The clear comes in a second write, after junk at 1,1 and 5,5, so the test checks that the new
  // colour is carried across writes and used for the blanks.
  LocalScreen s = Feed({"junk\x1b[5;5fjunk", "\x1b[1;37;42m\x1b[2J"});
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(s.At(5, 5), (Cell{' ', 0x2F}));
  EXPECT_EQ(s.At(23, 80), (Cell{' ', 0x2F}));
  EXPECT_EQ(s.At(24, 1), Cell{}) << "ESC[2J clears the text window only";
}

TEST(LocalScreenTest, MalformedSequencesAreDropped) {
  // The input has a huge row number, a negative column, an unknown ESC X, a control byte inside a
  // sequence and a 500-digit parameter. The test only checks that the plain letters after each bad
  // sequence still reach the screen.
  LocalScreen s = Feed({"\x1b[999999999999;-5fA\x1bXB\x1b[1;2\x01C\x1b[" + std::string(500, '1') + "mD"});
  std::string all;
  for (int row = 1; row <= 25; ++row) all += s.RowText(row);
  EXPECT_NE(all.find('A'), std::string::npos);
  EXPECT_NE(all.find('B'), std::string::npos);
  EXPECT_NE(all.find('D'), std::string::npos);
}

TEST(LocalScreenTest, FullWindowLetsTheStatusRowsScroll) {
  LocalScreen s;
  // With the window widened to row 25, the CR LF on row 25 scrolls the whole screen, and first
  // moves up to row 24.
  s.SetWindow(1, 25);
  s.Write("\x1b[25;1ffirst\r\nsecond");
  EXPECT_EQ(s.RowText(24).substr(0, 5), "first");
  EXPECT_EQ(s.RowText(25).substr(0, 6), "second");
}

// The door puts its cursor back on every pass of its loop; a console that
// redraws on every change must not be told of a change each time.
TEST(LocalScreenTest, OnlyRealChangesCount) {
  LocalScreen s;
  s.MoveCursor(5, 7);
  const std::uint64_t version = s.Version();
  // Moving to the cell the cursor is already on, and showing a cursor that is shown by default,
  // must leave the counter unchanged.
  s.MoveCursor(5, 7);
  s.ShowCursor(true);
  EXPECT_EQ(s.Version(), version);
  s.MoveCursor(5, 8);
  EXPECT_GT(s.Version(), version);
  const std::uint64_t moved = s.Version();
  s.ShowCursor(false);
  EXPECT_GT(s.Version(), moved);

  // The pending wrap after column 80 still ends at a put-back cursor.
  s.Write("\x1b[1;80fA");
  // After A is written at column 80 a wrap is pending. Putting the cursor back on that same cell
  // must cancel the wrap even though the position does not change, so B overwrites A and row 2
  // stays blank.
  s.MoveCursor(1, 80);
  s.Write("B");
  EXPECT_EQ(s.RowText(1).substr(79), "B");
  EXPECT_EQ(s.RowText(2)[0], ' ');
}

// Random text for the screen: long plain runs with many line ends (the
// kind a shown file is made of) mixed with every byte the driver acts on,
// well-formed and broken sequences.
std::string RandomStream(std::mt19937& rng) {
  // Returns a number from 0 to n minus 1.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  const int parts = 1 + pick(60);
  for (int part = 0; part < parts; ++part) {
    // Nine choices: two give text lines, six give one kind of control or escape input each, and
    // the default gives runs of bytes from 0x80 to 0xFF.
    switch (pick(9)) {
      case 0:
      case 1: {  // lines of text, some wider than the screen
        // One time in three a long burst of 40 to 239 lines; otherwise 0 to 4 lines. Widths of 70
        // to 269 run past column 80 and test the wrap.
        const int lines = pick(3) == 0 ? 40 + pick(200) : pick(5);
        for (int n = 0; n < lines; ++n) {
          out += std::string(static_cast<std::size_t>(pick(3) == 0 ? 70 + pick(200) : pick(80)),
                             static_cast<char>('a' + pick(26)));
          const char* ends[] = {"\r\n", "\n", "\r", "\n\r", ""};
          out += ends[pick(5)];
        }
        break;
      }
      case 2: out += static_cast<char>("\r\n\b\t\a\x1b\xdb\x00"[pick(8)]); break;
      // Rows up to 29 and columns up to 89, including 0, test clamping at both edges.
      case 3: out += "\x1b[" + std::to_string(pick(30)) + ";" + std::to_string(pick(90)) + "Hf"[pick(2)]; break;
      case 4: out += "\x1b[" + std::to_string(pick(4)) + "ABCDsuJK"[pick(8)]; break;
      // Foreground values from 30 to 47 include codes outside 30 to 37.
      case 5: out += "\x1b[" + std::to_string(pick(48)) + ";" + std::to_string(30 + pick(18)) + "m"; break;
      case 6: out += "\x1b[2J"; break;
      // Ends with ESC[ and up to 89 nines but no final letter, so the next part is read while that
      // sequence is still open.
      case 7: out += std::string("\x1b[1;2\x01\x1bX\x1b[?7h\x1b[") + std::string(static_cast<std::size_t>(pick(90)), '9'); break;
      default: out += std::string(static_cast<std::size_t>(pick(300)), static_cast<char>(0x80 + pick(128))); break;
    }
  }
  return out;
}

// Both screens get the same window, cursor and colour, in the same order, so the driver and the
// model start from the same state.
template <typename Screen>
void SetUpScreen(Screen& screen, int top, int bottom, int row, int col, std::uint8_t attr) {
  screen.SetWindow(top, bottom);
  screen.MoveCursor(row, col);
  screen.SetAttr(attr);
}

// The screen with rows turned round instead of moved gives the very cells,
// cursor and colour the first form gave, for any stream, window and split.
TEST(LocalScreenTest, SameAsTheFirstFormOnRandomStreams) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    LocalScreen screen;
    testing::ReferenceScreen model;
    // Every third round moves the window's top to row 1 through 10. Odd rounds end it anywhere
    // from row 18 to 25, so scrolls with and without the status rows are both tested.
    const int top = round % 3 == 0 ? 1 + static_cast<int>(rng() % 10) : 1;
    const int bottom = round % 2 == 0 ? 23 : 25 - static_cast<int>(rng() % 8);
    const int row = 1 + static_cast<int>(rng() % 25);
    const int col = 1 + static_cast<int>(rng() % 80);
    const auto attr = static_cast<std::uint8_t>(rng());
    SetUpScreen(screen, top, bottom, row, col, attr);
    SetUpScreen(model, top, bottom, row, col, attr);
    const std::string stream = RandomStream(rng);
    std::size_t at = 0;
    while (at < stream.size()) {
      // Chunks of 1 to 5000 bytes split the stream at random places, including inside escape
      // sequences.
      const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 5000);
      screen.Write(std::string_view(stream).substr(at, n));
      model.Write(std::string_view(stream).substr(at, n));
      at += n;
    }
    bool same = screen.CursorRow() == model.CursorRow() && screen.CursorCol() == model.CursorCol() &&
                screen.Attr() == model.Attr();
    for (int r = 1; r <= 25 && same; ++r)
      for (int c = 1; c <= 80 && same; ++c) same = screen.At(r, c) == model.At(r, c);
    ASSERT_TRUE(same) << "round " << round << ", window " << top << "-" << bottom << ", from " << row << ","
                      << col;
    // A pending wrap shows in where the next character goes.
    screen.Write("#");
    model.Write("#");
    ASSERT_EQ(screen.CursorRow(), model.CursorRow()) << "round " << round;
    ASSERT_EQ(screen.CursorCol(), model.CursorCol()) << "round " << round;
  }
}

// Long text from the window's bottom row is drawn only where it stays in
// sight; the screen must still end as if every byte had been drawn, also
// where a line feed alone keeps the column or a line wraps.
TEST(LocalScreenTest, LongTextEndsAsIfAllOfItWereDrawn) {
  const auto lines = [](int count, const std::string& text, const std::string& end) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text + std::to_string(i) + end;
    return out;
  };
  const struct {
    const char* name;
    int top, bottom;
    std::string text;
  } cases[] = {
      {"CR LF lines", 1, 23, lines(500, "line ", "\r\n")},
      {"line feeds alone keep the column", 1, 23, std::string(40, '-') + "\r\n" + lines(60, "ab", "\n")},
      {"CR LF, then line feeds alone", 1, 25, lines(100, "x", "\r\n") + lines(30, "yz", "\n")},
      {"wrapping lines", 5, 20, lines(200, std::string(130, 'w'), "\r\n")},
      {"a colour change late", 1, 23, lines(300, "c", "\r\n") + "\x1b[1;31m" + lines(10, "r", "\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalScreen screen;
    testing::ReferenceScreen model;
    // The text starts on the window's bottom row at column 7, so nearly every line ending scrolls.
    SetUpScreen(screen, c.top, c.bottom, c.bottom, 7, 0x1E);
    SetUpScreen(model, c.top, c.bottom, c.bottom, 7, 0x1E);
    screen.Write(c.text);
    model.Write(c.text);
    EXPECT_EQ(screen.CursorRow(), model.CursorRow());
    EXPECT_EQ(screen.CursorCol(), model.CursorCol());
    for (int r = 1; r <= 25; ++r) {
      std::string got, want;
      for (int col = 1; col <= 80; ++col) {
        got += static_cast<char>(screen.At(r, col).ch);
        want += static_cast<char>(model.At(r, col).ch);
        // Marks a cell whose colour differs with a trailing '!', so one row string shows both
        // character and colour differences.
        if (screen.At(r, col).attr != model.At(r, col).attr) got += '!';
      }
      EXPECT_EQ(got, want) << "row " << r;
    }
  }
}

TEST(AttributesTest, PackAndUnpack) {
  struct Case {
    int fg, bg, attr;
  };
  // Going by these cases, a foreground of 16 or more sets bit 7: 16 on 7 gives 0xF0, and 31 on 4
  // gives 0xCF.
  const Case cases[] = {{31, 4, 207}, {15, 0, 0x0F}, {0, 7, 0x70}, {16, 7, 0xF0}, {14, 4, 0x4E}, {7, 9, 0x97}};
  for (const Case& c : cases) EXPECT_EQ(PackAttr(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
  // Unpacking 0xCF turns bit 7 back into 16 added to the foreground, giving 31 on 4.
  ColorPair pair = UnpackAttr(207);
  EXPECT_EQ(pair.fg, 31);
  EXPECT_EQ(pair.bg, 4);
  pair = UnpackAttr(0x4E);
  EXPECT_EQ(pair.fg, 14);
  EXPECT_EQ(pair.bg, 4);
}

TEST(AttributesTest, LocalBackspace) {
  testing::TestDoor t;
  LocalScreen& s = t.door.screen;
  s.Write("\x1b[1;37;44m\x1b[5;1fabc\x1b[6;1f");
  // The cursor is at row 6, column 1, so the backspace goes back to column 80 of row 5.
  CellPosition at = LocalBackspace(t.door);
  EXPECT_EQ(at.row, 5);
  EXPECT_EQ(at.col, 80) << "column 1 goes to the end of the row above";
  s.MoveCursor(5, 4);
  at = LocalBackspace(t.door);
  EXPECT_EQ(at.row, 5);
  EXPECT_EQ(at.col, 3);
  EXPECT_EQ(s.At(5, 3), (Cell{' ', 0x1F})) << "the character goes, the colour stays";
  s.MoveCursor(1, 1);
  // At 1,1 there is nowhere to go back to; the cursor stays put and the character is still
  // blanked.
  s.Put(1, 1, Cell{'Q', 0x07});
  at = LocalBackspace(t.door);
  EXPECT_EQ(at.row, 1);
  EXPECT_EQ(at.col, 1);
  EXPECT_EQ(s.At(1, 1).ch, ' ');
}

TEST(AttributesTest, ScrSaveCopiesEveryCell) {
  testing::TestDoor t;
  t.door.screen.Put(1, 1, Cell{'A', 0x1E});
  t.door.screen.Put(12, 41, Cell{0xDB, 0x8C});
  t.door.screen.Put(25, 80, Cell{'z', 0x70});
  std::vector<std::uint16_t> saved(2000, 0xFFFF);
  // Each cell becomes a 16-bit word, with the attribute in the high byte and the character in the
  // low byte. Cell row r, column c is stored at index (r-1)*80 + c-1, so 12,41 goes to 11*80+40.
  ScrSave(t.door, saved, 0, 1);
  EXPECT_EQ(saved[0], 0x1E41);
  EXPECT_EQ(saved[11 * 80 + 40], 0x8CDB);
  EXPECT_EQ(saved[1999], 0x707A);
  EXPECT_EQ(saved[1], 0x0720) << "a blank cell";
  std::vector<std::uint16_t> small(10, 0);
  ScrSave(t.door, small, 0, 1);  // never writes past the buffer
  EXPECT_EQ(small[0], 0x1E41);
}

}  // namespace
}  // namespace vestibar
