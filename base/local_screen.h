// The sysop's local screen: an 80x25 grid of PC text cells.
//
// Coordinates are 1-based, row 1 at the top, as the door counts them. Each
// cell holds a CP437 character code and a PC attribute byte (bits 0-3
// foreground, 4-6 background, 7 blink). Rows 24 and 25 belong to the status
// line: ordinary output runs in a text window of rows 1-23 and scrolls inside
// it; routines that draw the status rows widen the window to all 25.
//
// Two ways in: Write() interprets bytes the way a console with an ANSI driver
// does (what the door sends to "CONS:"), Put()/At() touch cells directly, the
// way the BIOS-style routines do. Write() keeps its parser state between
// calls, so an escape sequence split across writes still works.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vestibar {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr int kTextRows = 23;

  LocalScreen();

  // Direct cell access; positions off the screen are ignored (Put) or give a
  // blank cell (At).
  const Cell& At(int row, int col) const;
  void Put(int row, int col, Cell cell);
  // The characters of a row as a byte string (handy for tests and logs).
  std::string RowText(int row) const;

  int CursorRow() const { return cursor_row_; }
  int CursorCol() const { return cursor_col_; }
  void MoveCursor(int row, int col);  // clamped to the screen
  bool CursorVisible() const { return cursor_visible_; }
  void ShowCursor(bool visible);

  int WindowTop() const { return window_top_; }
  int WindowBottom() const { return window_bottom_; }
  void SetWindow(int top, int bottom);  // clamped; top <= bottom

  std::uint8_t Attr() const { return attr_; }
  void SetAttr(std::uint8_t attr) { attr_ = attr; }

  // Console-device output with the ANSI driver.
  void Write(std::string_view bytes);
  // Blanks the text window in the current attribute, cursor to its top left.
  void ClearWindow();
  // Blanks the whole screen in attribute 7, window 1-23, cursor home.
  void Reset();

  // Counts every change, so a console can skip redrawing an unchanged screen.
  std::uint64_t Version() const { return version_; }

 private:
  void PutChar(std::uint8_t ch);
  void PutRun(const unsigned char* chars, std::size_t count);
  const unsigned char* SkipScrolledOff(const unsigned char* at, const unsigned char* end);
  void LineFeed();
  void ScrollWindowUp();
  void RunCsi(char final_byte);
  void Sgr();
  void ClearCells(int row, int from_col, int to_col);
  Cell* RowCells(int row) { return &cells_[row_slot_[static_cast<std::size_t>(row - 1)] * kCols]; }
  const Cell* RowCells(int row) const {
    return &cells_[row_slot_[static_cast<std::size_t>(row - 1)] * kCols];
  }

  // Rows live in slots that a scroll turns round rather than moves, so a
  // scroll costs one row's blanking whatever the window's height.
  std::array<Cell, kRows * kCols> cells_{};
  std::array<std::uint8_t, kRows> row_slot_{};  // row r (1-based) is slot row_slot_[r - 1]
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool wrap_pending_ = false;  // a character went into column 80; wrap before the next
  bool cursor_visible_ = true;
  int window_top_ = 1;
  int window_bottom_ = kTextRows;
  std::uint8_t attr_ = 0x07;
  int saved_row_ = 1;
  int saved_col_ = 1;
  std::uint64_t version_ = 0;

  // ANSI parser: ground, after ESC, inside ESC [ ... final. The numbers of
  // a sequence are gathered as they come ("1;31;40": 1, 31, 40; an empty
  // field is 0); like the console driver, it reads at most 64 parameter
  // characters and ignores the rest.
  enum class Parse { kGround, kEscape, kCsi } parse_ = Parse::kGround;
  static constexpr int kMaxParamChars = 64;
  void StartParams();
  // Takes parameter characters, up to the most that count.
  void TakeParams(const unsigned char* from, const unsigned char* to);
  int ParamOr(int index, int fallback) const;
  std::array<std::uint16_t, kMaxParamChars + 1> params_{};
  int param_count_ = 0;     // numbers finished by a ';'
  int param_chars_ = 0;     // parameter characters taken so far
  std::uint16_t param_value_ = 0;  // the number being read
  bool any_param_ = false;  // a digit or ';' came: the last number counts too
};

}  // namespace vestibar
