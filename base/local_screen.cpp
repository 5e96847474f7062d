#include "base/local_screen.h"

#include <string.h>  // memrchr, a GNU addition

#include <algorithm>
#include <cstring>

namespace vestibar {

namespace {

constexpr std::uint8_t kEsc = 0x1b;

// ANSI colour index (30-37 order) to PC colour number.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that may stand between ESC [ and the final byte.
bool IsParamChar(unsigned char ch) { return (ch >= '0' && ch <= '9') || ch == ';' || ch == '?' || ch == '='; }

// Bytes the console driver acts on rather than prints.
bool IsControl(unsigned char ch) {
  return ch == kEsc || ch == '\r' || ch == '\n' || ch == '\b' || ch == '\t' || ch == '\a';
}

}  // namespace

LocalScreen::LocalScreen() { Reset(); }

const Cell& LocalScreen::At(int row, int col) const {
  static const Cell kBlank{};
  if (row < 1 || row > kRows || col < 1 || col > kCols) return kBlank;
  return RowCells(row)[col - 1];
}

void LocalScreen::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  RowCells(row)[col - 1] = cell;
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
  for (std::size_t row = 0; row < row_slot_.size(); ++row) row_slot_[row] = static_cast<std::uint8_t>(row);
  attr_ = 0x07;
  window_top_ = 1;
  window_bottom_ = kTextRows;
  parse_ = Parse::kGround;
  StartParams();
  MoveCursor(1, 1);
}

void LocalScreen::ClearCells(int row, int from_col, int to_col) {
  Cell* cells = RowCells(row);
  for (int col = std::max(from_col, 1); col <= std::min(to_col, kCols); ++col) cells[col - 1] = Cell{' ', attr_};
  ++version_;
}

void LocalScreen::ClearWindow() {
  for (int row = window_top_; row <= window_bottom_; ++row) ClearCells(row, 1, kCols);
  MoveCursor(window_top_, 1);
}

// Moves every window row up by one and blanks the bottom row: the top row's
// slot becomes the new bottom row.
void LocalScreen::ScrollWindowUp() {
  auto slot = [this](int row) { return row_slot_.begin() + (row - 1); };
  std::rotate(slot(window_top_), slot(window_top_ + 1), slot(window_bottom_ + 1));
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
  RowCells(cursor_row_)[cursor_col_ - 1] = Cell{ch, attr_};
  if (cursor_col_ == kCols) {
    wrap_pending_ = true;
  } else {
    ++cursor_col_;
  }
  ++version_;
}

// Prints a run of ordinary characters as PutChar would one by one, a row
// piece at a time.
void LocalScreen::PutRun(const unsigned char* chars, std::size_t count) {
  while (count > 0) {
    if (wrap_pending_) {
      cursor_col_ = 1;
      LineFeed();
    }
    Cell* cell = RowCells(cursor_row_) + (cursor_col_ - 1);
    const std::size_t room = static_cast<std::size_t>(kCols - cursor_col_ + 1);
    const std::size_t n = std::min(count, room);
    for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{chars[i], attr_};
    chars += n;
    count -= n;
    cursor_col_ += static_cast<int>(n);
    if (cursor_col_ > kCols) {
      cursor_col_ = kCols;
      wrap_pending_ = true;
    }
  }
  ++version_;
}

namespace {

// The end of a stretch of text from `at`: the first escape, backspace or
// tab, which may move the cursor up or left of a line start or change the
// colour, or `end`.
const unsigned char* StretchEnd(const unsigned char* at, const unsigned char* end) {
  // Each search stops where the one before found its byte.
  for (const int stop : {int{kEsc}, int{'\b'}, int{'\t'}}) {
    if (const void* found = std::memchr(at, stop, static_cast<std::size_t>(end - at)))
      end = static_cast<const unsigned char*>(found);
  }
  return end;
}

}  // namespace

// Text that scrolls out of the window before anyone could see it need not
// be drawn. From the window's bottom row, in a stretch without escapes,
// backspaces or tabs, a line that begins after CR LF and is followed by at
// least a window's height of line feeds takes every row drawn before it out
// of the window, and each of those line feeds brings in a blank row: the
// screen ends exactly as if all of it had been drawn. Gives the first byte
// to draw from; `at` when nothing can be passed over.
const unsigned char* LocalScreen::SkipScrolledOff(const unsigned char* at, const unsigned char* stretch_end) {
  if (cursor_row_ != window_bottom_) return at;
  // The window's height in line feeds, counted back from the stretch's end.
  const unsigned char* from = stretch_end;
  for (int feeds = window_bottom_ - window_top_ + 1; feeds > 0; --feeds) {
    const void* found = memrchr(at, '\n', static_cast<std::size_t>(from - at));
    if (found == nullptr) return at;
    from = static_cast<const unsigned char*>(found);
  }
  // The last CR LF at or before the first of them.
  for (const unsigned char* lf = from;;) {
    const void* found = memrchr(at, '\n', static_cast<std::size_t>(lf - at));
    if (found == nullptr) return at;
    lf = static_cast<const unsigned char*>(found);
    if (lf > at && lf[-1] == '\r') {
      cursor_col_ = 1;
      wrap_pending_ = false;
      ++version_;
      return lf + 1;
    }
  }
}

void LocalScreen::StartParams() {
  param_count_ = 0;
  param_chars_ = 0;
  param_value_ = 0;
  any_param_ = false;
}

void LocalScreen::TakeParams(const unsigned char* from, const unsigned char* to) {
  to = std::min(to, from + (kMaxParamChars - param_chars_));
  param_chars_ += static_cast<int>(to - from);
  int value = param_value_;
  for (; from < to; ++from) {
    const unsigned char ch = *from;
    if (ch >= '0' && ch <= '9') {
      value = std::min(value * 10 + (ch - '0'), 9999);
      any_param_ = true;
    } else if (ch == ';') {
      params_[static_cast<std::size_t>(param_count_++)] = static_cast<std::uint16_t>(value);
      value = 0;
      any_param_ = true;
    }
  }
  param_value_ = static_cast<std::uint16_t>(value);
}

// The number at `index`, or `fallback` when it is missing or 0.
int LocalScreen::ParamOr(int index, int fallback) const {
  return (index < param_count_ && params_[static_cast<std::size_t>(index)] != 0)
             ? params_[static_cast<std::size_t>(index)]
             : fallback;
}

void LocalScreen::Write(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = at + bytes.size();
  const unsigned char* next_stretch = at;  // where text may skip ahead next
  while (at < end) {
    if (parse_ == Parse::kGround && at >= next_stretch) {
      const unsigned char* stretch_end = StretchEnd(at, end);
      at = SkipScrolledOff(at, stretch_end);
      next_stretch = stretch_end + 1;  // past the byte that ended it
      if (at == end) break;
    }
    const unsigned char ch = *at;
    switch (parse_) {
      case Parse::kGround: {
        const unsigned char* run = at;
        while (run < end && !IsControl(*run)) ++run;
        if (run != at) {
          PutRun(at, static_cast<std::size_t>(run - at));
          at = run;
          continue;
        }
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
          default: break;  // the bell does not sound locally
        }
        break;
      }
      case Parse::kEscape:
        if (ch == '[') {
          parse_ = Parse::kCsi;
          StartParams();
        } else {
          parse_ = Parse::kGround;  // unknown escape: dropped, as the console driver does
        }
        break;
      case Parse::kCsi:
        if (IsParamChar(ch)) {
          // The whole run of parameters at once.
          const unsigned char* run = at;
          while (run < end && IsParamChar(*run)) ++run;
          TakeParams(at, run);
          at = run;
          continue;
        }
        if (ch >= 0x40 && ch <= 0x7e) {
          parse_ = Parse::kGround;
          RunCsi(static_cast<char>(ch));
        } else {
          parse_ = Parse::kGround;  // malformed sequence ends here
        }
        break;
    }
    ++at;
  }
}

// Runs one complete ESC [ ... sequence.
void LocalScreen::RunCsi(char final_byte) {
  if (any_param_) params_[static_cast<std::size_t>(param_count_++)] = param_value_;
  switch (final_byte) {
    case 'H':
    case 'f':
      MoveCursor(ParamOr(0, 1), ParamOr(1, 1));
      break;
    case 'A': MoveCursor(cursor_row_ - ParamOr(0, 1), cursor_col_); break;
    case 'B': MoveCursor(cursor_row_ + ParamOr(0, 1), cursor_col_); break;
    case 'C': MoveCursor(cursor_row_, cursor_col_ + ParamOr(0, 1)); break;
    case 'D': MoveCursor(cursor_row_, cursor_col_ - ParamOr(0, 1)); break;
    case 's':
      saved_row_ = cursor_row_;
      saved_col_ = cursor_col_;
      break;
    case 'u': MoveCursor(saved_row_, saved_col_); break;
    case 'J':
      if (param_count_ > 0 && params_[0] == 2) ClearWindow();
      break;
    case 'K':
      if (param_count_ == 0 || params_[0] == 0) ClearCells(cursor_row_, cursor_col_, kCols);
      wrap_pending_ = false;
      break;
    case 'm': {
      if (param_count_ == 0) params_[static_cast<std::size_t>(param_count_++)] = 0;
      for (int i = 0; i < param_count_; ++i) {
        const int code = params_[static_cast<std::size_t>(i)];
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
