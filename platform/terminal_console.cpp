#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/local_screen.h"
#include "platform/cp437.h"

namespace vestibar {

namespace {

// PC colour number (black, blue, green, cyan, red, magenta, brown, white) to
// curses colour number (ANSI order).
constexpr int kPcToCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How long curses waits after ESC for the rest of a key sequence: long enough
// for "ESC x" from an Alt key to arrive together, short enough that a lone Esc
// still feels immediate.
constexpr int kEscDelayMs = 25;

// A PC extended key: NUL, then the scan code.
std::string Extended(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// The scan code of Alt plus a letter, as the BIOS reports it.
std::optional<std::uint8_t> AltScanCode(std::uint32_t ch) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kFirstScan[] = {0x10, 0x1E, 0x2C};
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  if (ch < 'a' || ch > 'z') return std::nullopt;
  for (int row = 0; row < 3; ++row) {
    const auto at = kRows[row].find(static_cast<char>(ch));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kFirstScan[row] + at);
  }
  return std::nullopt;
}

// The PC key for a curses function key; none for keys a PC keyboard lacks.
std::optional<std::string> FunctionKey(std::uint32_t code) {
  switch (code) {
    case KEY_F(1): return Extended(0x3B);
    case KEY_F(2): return Extended(0x3C);
    case KEY_F(3): return Extended(0x3D);
    case KEY_F(4): return Extended(0x3E);
    case KEY_F(5): return Extended(0x3F);
    case KEY_F(6): return Extended(0x40);
    case KEY_F(7): return Extended(0x41);
    case KEY_F(8): return Extended(0x42);
    case KEY_F(9): return Extended(0x43);
    case KEY_F(10): return Extended(0x44);
    case KEY_HOME: return Extended(0x47);
    case KEY_UP: return Extended(0x48);
    case KEY_PPAGE: return Extended(0x49);
    case KEY_LEFT: return Extended(0x4B);
    case KEY_RIGHT: return Extended(0x4D);
    case KEY_END: return Extended(0x4F);
    case KEY_DOWN: return Extended(0x50);
    case KEY_NPAGE: return Extended(0x51);
    case KEY_IC: return Extended(0x52);
    case KEY_DC: return Extended(0x53);
    case KEY_BACKSPACE: return std::string("\b");
    case KEY_ENTER: return std::string("\r");
    default: return std::nullopt;
  }
}

// The PC key for a typed character; none when CP437 cannot hold it.
std::optional<std::string> CharacterKey(std::uint32_t ch) {
  if (ch == '\n') return std::string("\r");
  if (ch == 0x7F) return std::string("\b");  // terminals send DEL for Backspace
  // A lone NUL would read as the start of an extended key.
  if (ch == 0) return std::nullopt;
  auto code = UnicodeToCp437(static_cast<char32_t>(ch));
  if (!code) return std::nullopt;
  return std::string(1, static_cast<char>(*code));
}

// Whether terminfo knows the terminal type in TERM. Asked apart from
// newterm, which keeps some memory for good when it fails.
bool TerminalTypeKnown(int fd) {
  TERMINAL* before = cur_term;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  del_curterm(cur_term);
  set_curterm(before);
  return true;
}

// Whether the C library's character type locale encodes UTF-8.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Takes the user's character locale so ncursesw can write the glyphs, with
// C.UTF-8 when the user's cannot encode them. Only LC_CTYPE: the door's
// numbers and dates must keep the "C" formats whatever the sysop's locale.
bool SetUpLocaleOnce() {
  static std::once_flag once;
  static bool utf8 = false;
  std::call_once(once, [] {
    std::setlocale(LC_CTYPE, "");
    if (!LocaleIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8 = LocaleIsUtf8();
  });
  return utf8;
}

// The glyph curses writes for a CP437 code; '?' for one this locale cannot
// show in a single column.
wchar_t CellGlyph(std::uint8_t code, bool utf8) {
  const auto glyph = static_cast<wchar_t>(Cp437ToUnicode(code));
  if (glyph < 0x80) return glyph;
  if (!utf8 || ::wcwidth(glyph) != 1) return L'?';
  return glyph;
}

}  // namespace

CursesStyle StyleForAttr(std::uint8_t attr, int colors) {
  CursesStyle style;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool bright = (fg & 0x08) != 0;
  style.blink = (attr & 0x80) != 0;
  if (colors < 8) {
    // Monochrome, as on a PC mono adapter: a lit background is reverse video.
    style.fg = -1;
    style.bg = -1;
    style.bold = bright;
    style.reverse = bg != 0;
    return style;
  }
  style.fg = kPcToCurses[fg & 0x07];
  style.bg = kPcToCurses[bg];
  if (bright) {
    if (colors >= 16) {
      style.fg += 8;
    } else {
      style.bold = true;
    }
  }
  return style;
}

namespace {

constexpr std::uint32_t kEsc = 0x1B;
// Longer than any key's sequence: what grows beyond is no key.
constexpr std::size_t kLongestSequence = 16;

// Key sequences as the common terminal families send them, after the ESC.
// Several spell one key: Home is ESC [ 1 ~ on a VT220, the Linux console,
// screen, tmux and PuTTY, ESC [ 7 ~ on rxvt, ESC [ H or ESC O H on xterm.
struct KeySequence {
  std::string_view after_esc;
  std::uint8_t scan;
};
constexpr KeySequence kKeySequences[] = {
    {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4D}, {"[D", 0x4B},      // arrows
    {"OA", 0x48}, {"OB", 0x50}, {"OC", 0x4D}, {"OD", 0x4B},      // arrows, keypad mode
    {"[H", 0x47}, {"OH", 0x47}, {"[1~", 0x47}, {"[7~", 0x47},    // Home
    {"[F", 0x4F}, {"OF", 0x4F}, {"[4~", 0x4F}, {"[8~", 0x4F},    // End
    {"[2~", 0x52}, {"[3~", 0x53}, {"[5~", 0x49}, {"[6~", 0x51},  // Ins Del PgUp PgDn
    {"OP", 0x3B}, {"OQ", 0x3C}, {"OR", 0x3D}, {"OS", 0x3E},      // F1-F4: xterm, VT220, screen
    {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E},  // F1-F4: rxvt, PuTTY
    {"[[A", 0x3B}, {"[[B", 0x3C}, {"[[C", 0x3D}, {"[[D", 0x3E}, {"[[E", 0x3F},  // Linux console
    {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43},
    {"[21~", 0x44},
};

// Whether the sequence from ESC on is whole: ESC O and one more; ESC [ [
// and one more; otherwise ESC [, parameters and a final byte.
bool SequenceComplete(std::string_view sequence) {
  if (sequence.size() < 3) return false;
  if (sequence[1] == 'O') return true;
  if (sequence[2] == '[') return sequence.size() == 4;
  const auto last = static_cast<unsigned char>(sequence.back());
  return last >= 0x40 && last <= 0x7E;
}

// A character that may stand inside an escape sequence at all.
bool SequenceCharacter(std::uint32_t ch) { return ch >= 0x20 && ch <= 0x7E; }

}  // namespace

void ConsoleKeyDecoder::Continue(std::uint32_t ch, std::vector<std::string>& keys) {
  sequence_ += static_cast<char>(ch);
  if (!SequenceComplete(sequence_)) {
    if (sequence_.size() > kLongestSequence) sequence_.clear();
    return;
  }
  const std::string_view after_esc = std::string_view(sequence_).substr(1);
  for (const KeySequence& known : kKeySequences) {
    if (known.after_esc == after_esc) {
      keys.push_back(Extended(known.scan));
      break;
    }
  }
  sequence_.clear();
}

std::vector<std::string> ConsoleKeyDecoder::Decode(const std::vector<CursesInput>& inputs) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const CursesInput& input = inputs[i];
    if (!sequence_.empty()) {
      if (!input.function_key && SequenceCharacter(input.value)) {
        Continue(input.value, keys);
        continue;
      }
      sequence_.clear();  // broken off: nothing of it is a key
    }
    if (input.function_key) {
      if (auto key = FunctionKey(input.value)) keys.push_back(*key);
      continue;
    }
    if (input.value == kEsc) {
      const bool more = i + 1 < inputs.size() && !inputs[i + 1].function_key;
      const std::uint32_t next = more ? inputs[i + 1].value : 0;
      // ESC O at the very end is Alt-O; with more after it, a key sequence.
      if (more && (next == '[' || (next == 'O' && i + 2 < inputs.size()))) {
        sequence_ = {static_cast<char>(kEsc), static_cast<char>(next)};
        ++i;
        continue;
      }
      if (more) {
        if (auto scan = AltScanCode(next)) {
          keys.push_back(Extended(*scan));
          ++i;
          continue;
        }
      }
      keys.push_back("\x1b");
      continue;
    }
    if (auto key = CharacterKey(input.value)) keys.push_back(*key);
  }
  return keys;
}

std::vector<std::string> DecodeConsoleKeys(const std::vector<CursesInput>& inputs) {
  return ConsoleKeyDecoder().Decode(inputs);
}

std::string ScreenAsText(const LocalScreen& screen) {
  const bool utf8 = SetUpLocaleOnce();
  std::string text;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    int shown_attr = -1;
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const Cell& cell = screen.At(row, col);
      if (cell.attr != shown_attr) {
        const int fg = cell.attr & 0x0F;
        const int bg = (cell.attr >> 4) & 0x07;
        text += "\x1b[0;" + std::to_string((fg & 0x08 ? 90 : 30) + kPcToCurses[fg & 0x07]) + ";" +
                std::to_string(40 + kPcToCurses[bg]) + (cell.attr & 0x80 ? ";5m" : "m");
        shown_attr = cell.attr;
      }
      char multibyte[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(multibyte, CellGlyph(cell.ch, utf8), &state);
      text.append(n == static_cast<std::size_t>(-1) ? "?" : std::string(multibyte, n));
    }
    text += "\x1b[0m\r\n";
  }
  return text;
}

// The curses side of the console. colour_pairs maps a curses foreground
// (0-15) and background (0-7), as fg * 8 + bg, to the pair made for it on
// first use; 0 means not made yet. Pairs are made lazily because terminals
// with few pairs (64 on xterm-color) rarely see every combination.
struct TerminalConsole::Curses {
  FILE* file = nullptr;
  SCREEN* screen = nullptr;
  bool utf8 = true;
  int colors = 0;  // 0 on a terminal without colours
  std::array<short, 16 * 8> colour_pairs{};
  short next_pair = 1;
  // The cells as last put into stdscr, so that a Present touches only the
  // cells that changed; invalid after a redraw is forced.
  std::array<Cell, LocalScreen::kRows * LocalScreen::kCols> drawn{};
  bool drawn_valid = false;
  // Curses cells already made, by character and attribute (direct-mapped).
  struct Made {
    std::uint16_t key = 0;
    bool valid = false;
    cchar_t cc{};
  };
  std::array<Made, 4096> made{};

  ~Curses() {
    if (screen != nullptr) {
      set_term(screen);
      endwin();
      delscreen(screen);
    }
    if (file != nullptr) std::fclose(file);
  }
};

std::unique_ptr<TerminalConsole> OpenTerminalConsole(const std::string& device) {
  if (device.empty()) return nullptr;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  auto curses = std::make_unique<TerminalConsole::Curses>();
  curses->file = ::fdopen(fd, "r+");
  if (curses->file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (!TerminalTypeKnown(fd)) return nullptr;
  curses->utf8 = SetUpLocaleOnce();
  // The size comes from the device itself: LINES and COLUMNS in the
  // environment describe whatever terminal started us, maybe another one.
  use_env(TRUE);
  use_tioctl(TRUE);
  curses->screen = newterm(nullptr, curses->file, curses->file);
  if (curses->screen == nullptr) return nullptr;
  set_term(curses->screen);
  // raw rather than cbreak: Ctrl-C and Ctrl-S are keys for the door, not a
  // signal that kills it mid-call or a flow stop that freezes its output.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // An update goes out whole: curses would otherwise look for typed keys
  // between its lines and write each line on its own.
  typeahead(-1);
  set_escdelay(kEscDelayMs);
  if (has_colors() && start_color() == OK) {
    curses->colors = COLORS;
    // Otherwise curses takes white on black for the terminal's own default
    // colours and sends "default" for PC attribute 7, which a light
    // terminal theme shows as dark on white.
    use_default_colors();
  }
  return std::unique_ptr<TerminalConsole>(new TerminalConsole(std::move(curses)));
}

TerminalConsole::TerminalConsole(std::unique_ptr<Curses> curses) : curses_(std::move(curses)) {}

TerminalConsole::~TerminalConsole() = default;

void TerminalConsole::Present(const LocalScreen& screen) {
  // While the shell has the terminal, drawing would pull it back into curses
  // mode; Resume redraws everything anyway.
  if (suspended_ || hung_up_) return;
  if (!force_redraw_ && shown_ == &screen && shown_version_ == screen.Version()) return;
  set_term(curses_->screen);
  if (force_redraw_) curses_->drawn_valid = false;
  DrawCells(screen);
  DrawCursor(screen);
  wnoutrefresh(stdscr);
  doupdate();
  shown_ = &screen;
  shown_version_ = screen.Version();
  force_redraw_ = false;
}

// Puts the cells that changed since the last time, and fit on the terminal,
// into stdscr, a run of neighbours at a time. Putting a run never moves the
// cursor, so the terminal's bottom-right cell needs no care.
void TerminalConsole::DrawCells(const LocalScreen& screen) {
  const int rows = std::min(LocalScreen::kRows, LINES);
  const int cols = std::min(LocalScreen::kCols, COLS);
  Curses& c = *curses_;
  // The curses cell for a screen cell, made once.
  const auto made_cell = [this, &c](const Cell& cell) -> const cchar_t& {
    const auto key = static_cast<std::uint16_t>(cell.ch << 8 | cell.attr);
    Curses::Made& made = c.made[(key * 40503u >> 4) % c.made.size()];
    if (made.valid && made.key == key) return made.cc;
    const CursesStyle style = StyleForAttr(cell.attr, c.colors);
    attr_t attrs = A_NORMAL;
    if (style.bold) attrs |= A_BOLD;
    if (style.blink) attrs |= A_BLINK;
    if (style.reverse) attrs |= A_REVERSE;
    const short pair = style.fg >= 0 ? PairFor(style.fg, style.bg) : 0;
    const wchar_t text[2] = {CellGlyph(cell.ch, c.utf8), L'\0'};
    setcchar(&made.cc, text, attrs, pair, nullptr);
    made.key = key;
    made.valid = true;
    return made.cc;
  };
  std::array<cchar_t, LocalScreen::kCols> run;
  for (int row = 0; row < rows; ++row) {
    Cell* drawn = &c.drawn[static_cast<std::size_t>(row * LocalScreen::kCols)];
    int col = 0;
    while (col < cols) {
      if (c.drawn_valid && screen.At(row + 1, col + 1) == drawn[col]) {
        ++col;
        continue;
      }
      const int first = col;
      std::size_t n = 0;
      for (; col < cols && !(c.drawn_valid && screen.At(row + 1, col + 1) == drawn[col]); ++col) {
        drawn[col] = screen.At(row + 1, col + 1);
        run[n++] = made_cell(drawn[col]);
      }
      mvwadd_wchnstr(stdscr, row, first, run.data(), static_cast<int>(n));
    }
  }
  c.drawn_valid = true;
}



// Shows or hides the cursor and parks it where the screen's cursor is.
void TerminalConsole::DrawCursor(const LocalScreen& screen) {
  const int visible = screen.CursorVisible() ? 1 : 0;
  if (visible != cursor_state_) {
    curs_set(visible);
    cursor_state_ = visible;
  }
  const int last_row = std::min(LocalScreen::kRows, LINES) - 1;
  const int last_col = std::min(LocalScreen::kCols, COLS) - 1;
  wmove(stdscr, std::clamp(screen.CursorRow() - 1, 0, std::max(last_row, 0)),
        std::clamp(screen.CursorCol() - 1, 0, std::max(last_col, 0)));
}

// The colour pair for a curses foreground and background, made on first use;
// pair 0 (the terminal's default colours) once the terminal has no more.
short TerminalConsole::PairFor(int fg, int bg) {
  short& pair = curses_->colour_pairs[fg * 8 + bg];
  if (pair == 0 && curses_->next_pair < COLOR_PAIRS) {
    if (init_pair(curses_->next_pair, static_cast<short>(fg), static_cast<short>(bg)) == OK)
      pair = curses_->next_pair++;
  }
  return pair;
}

void TerminalConsole::Beep() {
  if (suspended_ || hung_up_) return;
  set_term(curses_->screen);
  beep();
}

void TerminalConsole::Suspend() {
  if (suspended_) return;
  set_term(curses_->screen);
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void TerminalConsole::Resume() {
  if (!suspended_) return;
  set_term(curses_->screen);
  reset_prog_mode();
  // What the shell left on the terminal is unknown: repaint all of it.
  clearok(curscr, TRUE);
  suspended_ = false;
  force_redraw_ = true;
  cursor_state_ = -1;
}

std::string TerminalConsole::ReadKey() {
  if (keys_.empty()) DrainKeys();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// Takes every key curses has, not just one: after an ESC curses holds the
// next byte in its own buffer, where poll() on the descriptor cannot see it.
void TerminalConsole::DrainKeys() {
  // While the shell runs, the keys are the shell's.
  if (suspended_ || hung_up_) return;
  set_term(curses_->screen);
  std::vector<CursesInput> inputs;
  wint_t ch = 0;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      force_redraw_ = true;
      continue;
    }
    inputs.push_back(CursesInput{kind == KEY_CODE_YES, static_cast<std::uint32_t>(ch)});
  }
  for (std::string& key : decoder_.Decode(inputs)) keys_.push_back(std::move(key));
  NoticeHangUp();
}

// A terminal that has gone (its window closed) stays readable for poll()
// forever; handing out its descriptor then would make the door's wait spin.
void TerminalConsole::NoticeHangUp() {
  pollfd p{::fileno(curses_->file), POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hung_up_ = true;
}

int TerminalConsole::WaitFd() const { return hung_up_ ? -1 : ::fileno(curses_->file); }

}  // namespace vestibar
