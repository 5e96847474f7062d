#include "screen/local_screen.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vestibar {

namespace {

constexpr std::uint8_t kEsc = 0x1b;

// ANSI colour index (30-37 order) to PC colour number.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits "1;31;40" into numbers; an empty field counts as 0.
std::vector<int> ParseParams(const std::string& text) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 9999);
      any = true;
    } else if (c == ';') {
      out.push_back(value);
      value = 0;
      any = true;
    }
  }
  if (any) out.push_back(value);
  return out;
}

int ParamOr(const std::vector<int>& p, std::size_t i, int fallback) {
  return (i < p.size() && p[i] != 0) ? p[i] : fallback;
}

}  // namespace

LocalScreen::LocalScreen() { Reset(); }

const Cell& LocalScreen::At(int row, int col) const {
  static const Cell kBlank{};
  if (row < 1 || row > kRows || col < 1 || col > kCols) return kBlank;
  return cells_[(row - 1) * kCols + (col - 1)];
}

void LocalScreen::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[(row - 1) * kCols + (col - 1)] = cell;
  ++version_;
}

std::string LocalScreen::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += static_cast<char>(At(row, col).ch);
  return text;
}

// The door puts its cursor back on every pass of its polling loop: only a
// real move is a change worth showing.
void LocalScreen::MoveCursor(int row, int col) {
  const int new_row = std::clamp(row, 1, kRows);
  const int new_col = std::clamp(col, 1, kCols);
  wrap_pending_ = false;
  if (new_row == cursor_row_ && new_col == cursor_col_) return;
  cursor_row_ = new_row;
  cursor_col_ = new_col;
  ++version_;
}

void LocalScreen::ShowCursor(bool visible) {
  if (visible == cursor_visible_) return;
  cursor_visible_ = visible;
  ++version_;
}

void LocalScreen::SetWindow(int top, int bottom) {
  window_top_ = std::clamp(top, 1, kRows);
  window_bottom_ = std::clamp(bottom, window_top_, kRows);
}

void LocalScreen::Reset() {
  cells_.fill(Cell{});
  attr_ = 0x07;
  window_top_ = 1;
  window_bottom_ = kTextRows;
  parse_ = Parse::kGround;
  params_.clear();
  MoveCursor(1, 1);
}

void LocalScreen::ClearCells(int row, int from_col, int to_col) {
  for (int col = std::max(from_col, 1); col <= std::min(to_col, kCols); ++col)
    cells_[(row - 1) * kCols + (col - 1)] = Cell{' ', attr_};
  ++version_;
}

void LocalScreen::ClearWindow() {
  for (int row = window_top_; row <= window_bottom_; ++row) ClearCells(row, 1, kCols);
  MoveCursor(window_top_, 1);
}

// Moves every window row up by one and blanks the bottom row.
void LocalScreen::ScrollWindowUp() {
  auto row_begin = [this](int row) { return cells_.begin() + (row - 1) * kCols; };
  std::copy(row_begin(window_top_ + 1), row_begin(window_bottom_ + 1), row_begin(window_top_));
  ClearCells(window_bottom_, 1, kCols);
}

void LocalScreen::LineFeed() {
  wrap_pending_ = false;
  if (cursor_row_ == window_bottom_) {
    ScrollWindowUp();
  } else if (cursor_row_ < kRows) {
    ++cursor_row_;
  }
  ++version_;
}

// Prints one character. Like a VT100, a character in column 80 leaves the
// cursor there with a wrap pending, so a full-width line at the bottom of
// the window does not scroll it by itself.
void LocalScreen::PutChar(std::uint8_t ch) {
  if (wrap_pending_) {
    cursor_col_ = 1;
    LineFeed();
  }
  cells_[(cursor_row_ - 1) * kCols + (cursor_col_ - 1)] = Cell{ch, attr_};
  if (cursor_col_ == kCols) {
    wrap_pending_ = true;
  } else {
    ++cursor_col_;
  }
  ++version_;
}

void LocalScreen::Write(std::string_view bytes) {
  for (unsigned char ch : bytes) {
    switch (parse_) {
      case Parse::kGround:
        switch (ch) {
          case kEsc: parse_ = Parse::kEscape; break;
          case '\r': cursor_col_ = 1; wrap_pending_ = false; ++version_; break;
          case '\n': LineFeed(); break;
          case '\b':
            if (cursor_col_ > 1) --cursor_col_;
            wrap_pending_ = false;
            ++version_;
            break;
          case '\t':
            for (int n = 8 - (cursor_col_ - 1) % 8; n > 0 && cursor_col_ < kCols; --n) PutChar(' ');
            break;
          case '\a': break;  // the bell does not sound locally
          default: PutChar(ch); break;
        }
        break;
      case Parse::kEscape:
        if (ch == '[') {
          parse_ = Parse::kCsi;
          params_.clear();
        } else {
          parse_ = Parse::kGround;  // unknown escape: dropped, as the console driver does
        }
        break;
      case Parse::kCsi:
        if ((ch >= '0' && ch <= '9') || ch == ';' || ch == '?' || ch == '=') {
          if (params_.size() < 64) params_ += static_cast<char>(ch);
        } else if (ch >= 0x40 && ch <= 0x7e) {
          parse_ = Parse::kGround;
          RunCsi(static_cast<char>(ch));
        } else {
          parse_ = Parse::kGround;  // malformed sequence ends here
        }
        break;
    }
  }
}

// Runs one complete ESC [ ... sequence.
void LocalScreen::RunCsi(char final_byte) {
  const std::vector<int> p = ParseParams(params_);
  switch (final_byte) {
    case 'H':
    case 'f':
      MoveCursor(ParamOr(p, 0, 1), ParamOr(p, 1, 1));
      break;
    case 'A': MoveCursor(cursor_row_ - ParamOr(p, 0, 1), cursor_col_); break;
    case 'B': MoveCursor(cursor_row_ + ParamOr(p, 0, 1), cursor_col_); break;
    case 'C': MoveCursor(cursor_row_, cursor_col_ + ParamOr(p, 0, 1)); break;
    case 'D': MoveCursor(cursor_row_, cursor_col_ - ParamOr(p, 0, 1)); break;
    case 's':
      saved_row_ = cursor_row_;
      saved_col_ = cursor_col_;
      break;
    case 'u': MoveCursor(saved_row_, saved_col_); break;
    case 'J':
      if (!p.empty() && p[0] == 2) ClearWindow();
      break;
    case 'K':
      if (p.empty() || p[0] == 0) ClearCells(cursor_row_, cursor_col_, kCols);
      wrap_pending_ = false;
      break;
    case 'm': {
      std::vector<int> codes = p.empty() ? std::vector<int>{0} : p;
      for (int code : codes) {
        if (code == 0) attr_ = 0x07;
        else if (code == 1) attr_ |= 0x08;
        else if (code == 5) attr_ |= 0x80;
        else if (code == 7) attr_ = static_cast<std::uint8_t>((attr_ & 0x88) | ((attr_ & 0x07) << 4) | ((attr_ >> 4) & 0x07));
        else if (code >= 30 && code <= 37) attr_ = static_cast<std::uint8_t>((attr_ & 0xF8) | kAnsiToPc[code - 30]);
        else if (code >= 40 && code <= 47) attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (kAnsiToPc[code - 40] << 4));
      }
      break;
    }
    default:
      break;  // other sequences (cursor report requests, modes) change nothing here
  }
}

}  // namespace vestibar
