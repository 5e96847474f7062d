#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/local_screen.h"
#include "platform/cp437.h"

namespace vestibar {
namespace {

using namespace std::chrono_literals;

TEST(TerminalConsoleTest, ChoosesConsoleDevice) {
  const struct {
    bool stdio_link;
    const char* env;
    bool stdin_is_tty;
    const char* expected;
  } kCases[] = {
      {true, "/dev/pts/7", true, "/dev/pts/7"},  // the setting wins even over a stdio link
      {false, "/dev/tty3", false, "/dev/tty3"},
      {true, nullptr, true, ""},                 // stdin may be the caller: headless
      {true, "", true, ""},                      // set but empty counts as unset
      {false, nullptr, true, "/dev/tty"},
      {false, "", true, "/dev/tty"},
      {false, nullptr, false, ""},               // started with no terminal at all
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChooseConsoleDevice(c.stdio_link, c.env, c.stdin_is_tty), c.expected)
        << "stdio=" << c.stdio_link << " env=" << (c.env ? c.env : "(unset)")
        << " tty=" << c.stdin_is_tty;
  }
}

TEST(TerminalConsoleTest, StyleForAttr) {
  const struct {
    std::uint8_t attr;
    int colors;
    CursesStyle expected;
  } kCases[] = {
      {0x07, 256, {.fg = 7, .bg = 0}},
      {0x4E, 256, {.fg = 11, .bg = 1}},  // yellow on red: PC brown is curses yellow
      {0x4E, 8, {.fg = 3, .bg = 1, .bold = true}},
      {0x1F, 16, {.fg = 15, .bg = 4}},
      {0x36, 256, {.fg = 3, .bg = 6}},  // brown on cyan
      {0x9C, 256, {.fg = 9, .bg = 4, .blink = true}},
      {0xF0, 256, {.fg = 0, .bg = 7, .blink = true}},
      {0x70, 0, {.fg = -1, .bg = -1, .reverse = true}},
      {0x0F, 0, {.fg = -1, .bg = -1, .bold = true}},
      {0x87, 0, {.fg = -1, .bg = -1, .blink = true}},
  };
  for (const auto& c : kCases) {
    const CursesStyle got = StyleForAttr(c.attr, c.colors);
    EXPECT_EQ(got, c.expected) << "attr 0x" << std::hex << int{c.attr} << std::dec << " colours "
                               << c.colors << ": got fg " << got.fg << " bg " << got.bg
                               << " bold " << got.bold << " blink " << got.blink;
  }
}

// Characters as wget_wch gives them, in one drain.
std::vector<CursesInput> Chars(std::u32string_view text) {
  std::vector<CursesInput> inputs;
  for (char32_t ch : text) inputs.push_back({false, static_cast<std::uint32_t>(ch)});
  return inputs;
}

TEST(TerminalConsoleTest, DecodesCharacterKeys) {
  const struct {
    std::u32string_view typed;
    std::vector<std::string> keys;
  } kCases[] = {
      {U"a", {"a"}},
      {U"\r", {"\r"}},
      {U"\n", {"\r"}},
      {U"\x7f", {"\b"}},
      {U"\b", {"\b"}},
      {U"\x03", {"\x03"}},
      {U"\x1b", {"\x1b"}},
      {U"\x1bx", {std::string("\0\x2d", 2)}},
      {U"\x1bX", {std::string("\0\x2d", 2)}},
      {U"\x1bn", {std::string("\0\x31", 2)}},
      {U"\x1bN", {std::string("\0\x31", 2)}},
      {U"\x1b" U"a", {std::string("\0\x1e", 2)}},
      {U"\x1bxx", {std::string("\0\x2d", 2), "x"}},
      {U"\x1b\x1b", {"\x1b", "\x1b"}},
      {U"\x1b" U"1", {"\x1b", "1"}},
      {U"a\x1b", {"a", "\x1b"}},
      {U"\u00e9", {"\x82"}},
      {U"\u2591", {"\xb0"}},
      {U"\u00a0", {"\xff"}},
      {U"\u20ac", {}},  // no euro sign in CP437
      {std::u32string_view(U"\0", 1), {}},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (char32_t ch : c.typed) shown += " U+" + std::to_string(static_cast<unsigned>(ch));
    EXPECT_EQ(DecodeConsoleKeys(Chars(c.typed)), c.keys) << "typed" << shown;
  }
}

std::string Extended(char scan) { return std::string(1, '\0') + scan; }

// Key sequences of the common terminal families as curses passes them on
// when TERM names another terminal: character by character.
TEST(TerminalConsoleTest, DecodesKeySequencesOfEveryTerminalFamily) {
  const struct {
    std::u32string_view typed;
    std::vector<std::string> keys;
  } kCases[] = {
      {U"\x1b[1~", {Extended(0x47)}},   // Home: VT220, Linux console, screen, tmux, PuTTY
      {U"\x1b[7~", {Extended(0x47)}},   // Home: rxvt
      {U"\x1b[H", {Extended(0x47)}},    // Home: xterm
      {U"\x1bOH", {Extended(0x47)}},    // Home: xterm, keypad mode
      {U"\x1b[4~", {Extended(0x4F)}},   // End
      {U"\x1b[8~", {Extended(0x4F)}},   // End: rxvt
      {U"\x1b[A", {Extended(0x48)}},    {U"\x1bOB", {Extended(0x50)}},
      {U"\x1b[C", {Extended(0x4D)}},    {U"\x1bOD", {Extended(0x4B)}},
      {U"\x1b[2~", {Extended(0x52)}},   {U"\x1b[3~", {Extended(0x53)}},
      {U"\x1b[5~", {Extended(0x49)}},   {U"\x1b[6~", {Extended(0x51)}},
      {U"\x1bOR", {Extended(0x3D)}},    // F3: xterm, VT220, screen
      {U"\x1b[13~", {Extended(0x3D)}},  // F3: rxvt, PuTTY
      {U"\x1b[[C", {Extended(0x3D)}},   // F3: Linux console
      {U"\x1b[[E", {Extended(0x3F)}},   // F5: Linux console
      {U"\x1b[15~", {Extended(0x3F)}},  {U"\x1b[17~", {Extended(0x40)}},
      {U"\x1b[18~", {Extended(0x41)}},  {U"\x1b[19~", {Extended(0x42)}},
      {U"\x1b[20~", {Extended(0x43)}},  {U"\x1b[21~", {Extended(0x44)}},
      // Sequences of no PC key go whole: nothing of them is typed.
      {U"\x1b[1;5H1", {"1"}},           // Ctrl-Home
      {U"\x1b[24~x", {"x"}},            // F12
      {U"\x1b[<0;12;5M2", {"2"}},       // a mouse click
      {U"\x1bOx3", {"3"}},
      {U"\x1b[[Z4", {"4"}},
      // Broken off by a key of its own: the sequence is dropped, the key kept.
      {U"\x1b[1\r", {"\r"}},
      {U"\x1bO", {Extended(0x18)}},     // ESC O at the end is Alt-O
      {U"a\x1b[Hb", {"a", Extended(0x47), "b"}},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (char32_t ch : c.typed) shown += ch == 0x1B ? std::string("ESC") : std::string(1, static_cast<char>(ch));
    EXPECT_EQ(DecodeConsoleKeys(Chars(c.typed)), c.keys) << "typed " << shown;
    // Cut anywhere between two drains, the same keys.
    for (std::size_t cut = 1; cut < c.typed.size(); ++cut) {
      // A drain that ends in ESC or ESC O means Esc or Alt-O: no cut there.
      if (c.typed[cut - 1] == U'\x1b' || c.typed.substr(0, cut).ends_with(U"\x1bO")) continue;
      ConsoleKeyDecoder decoder;
      std::vector<std::string> keys = decoder.Decode(Chars(c.typed.substr(0, cut)));
      for (std::string& key : decoder.Decode(Chars(c.typed.substr(cut)))) keys.push_back(key);
      EXPECT_EQ(keys, c.keys) << "typed " << shown << ", drains cut at " << cut;
    }
  }
}

TEST(TerminalConsoleTest, OpenFailsWithoutATerminal) {
  EXPECT_EQ(OpenTerminalConsole(""), nullptr);
  EXPECT_EQ(OpenTerminalConsole("/nonexistent/console"), nullptr);
  EXPECT_EQ(OpenTerminalConsole("/dev/null"), nullptr);  // opens, but is no terminal
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A pseudo-terminal standing in for the sysop's terminal. The console runs
// on the slave; a thread collects everything it writes from the master, so
// that a large redraw never blocks on a full pty buffer.
class PtyTerminal {
 public:
  PtyTerminal(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    path_ = name;
    reader_ = std::thread([this] { ReadLoop(); });
  }

  ~PtyTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  const std::string& Path() const { return path_; }

  // The terminal goes away, as when the sysop closes its window.
  void HangUp() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(master_);
    master_ = -1;
  }

  // Bytes as the terminal sends them for keys typed on it.
  void Type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Bytes written to the terminal by someone other than the console (the
  // sysop's shell).
  void WriteFromOtherProgram(std::string_view bytes) {
    ASSERT_EQ(::write(slave_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the terminal received since the last call. A marker written
  // after the console's output shows when all of that output came through.
  std::string TakeOutput() {
    static const std::string kMarker = "\x1b]4242;end of output\x07";
    WriteFromOtherProgram(kMarker);
    std::unique_lock lock(mutex_);
    const bool seen = arrived_.wait_for(
        lock, 10s, [&] { return received_.find(kMarker) != std::string::npos; });
    EXPECT_TRUE(seen) << "the terminal output never arrived";
    const auto at = received_.find(kMarker);
    if (at == std::string::npos) return std::exchange(received_, {});
    std::string out = received_.substr(0, at);
    received_.erase(0, at + kMarker.size());
    return out;
  }

 private:
  void ReadLoop() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

// One cell of a terminal screen as the emulator drew it. Colours are curses
// colour numbers as text (8-15 bright), or "default".
struct ShownCell {
  char32_t ch = U' ';
  std::string fg;
  std::string bg;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// A terminal screen as a terminal emulator (pyte) shows it after a stream
// of output. Rows and columns 1-based.
struct ShownScreen {
  int rows = 0;
  int cols = 0;
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_hidden = false;
  std::vector<ShownCell> cells;
  const ShownCell& At(int row, int col) const { return cells[(row - 1) * cols + (col - 1)]; }
};

// Whether the emulator used as the oracle can run here.
bool HaveEmulator() { return std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") == 0; }

// Feeds a terminal output stream through the emulator.
std::optional<ShownScreen> Emulate(const std::string& output, int rows, int cols) {
  // A file of its own: ctest may run several of these tests at once.
  std::string input_path = ::testing::TempDir() + "console_output_XXXXXX";
  const int fd = ::mkstemp(input_path.data());
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, output.data(), output.size()) ==
                       static_cast<ssize_t>(output.size());
  ::close(fd);
  if (!written) return std::nullopt;
  const std::string command = "/usr/bin/python3 " QUILLM_SOURCE_DIR
                              "/tests/support/render_terminal.py " +
                              std::to_string(cols) + " " + std::to_string(rows) + " < " +
                              input_path;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  ::unlink(input_path.c_str());
  if (status != 0) return std::nullopt;

  ShownScreen screen;
  screen.rows = rows;
  screen.cols = cols;
  screen.cells.resize(static_cast<std::size_t>(rows * cols));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "cursor") {
      int hidden = 0;
      fields >> screen.cursor_row >> screen.cursor_col >> hidden;
      screen.cursor_hidden = hidden != 0;
    } else if (kind == "cell") {
      int row = 0, col = 0, bold = 0, blink = 0, reverse = 0;
      unsigned codepoint = 0;
      ShownCell cell;
      fields >> row >> col >> std::hex >> codepoint >> std::dec >> cell.fg >> cell.bg >> bold >>
          blink >> reverse;
      cell.ch = static_cast<char32_t>(codepoint);
      cell.bold = bold != 0;
      cell.blink = blink != 0;
      cell.reverse = reverse != 0;
      screen.cells[(row - 1) * cols + (col - 1)] = cell;
    }
  }
  return screen;
}

// The glyphs of a screen row as UTF-8, for readable failures.
std::string ShownRow(const ShownScreen& screen, int row) {
  std::string text;
  for (int col = 1; col <= screen.cols; ++col) text += Utf8Encode(screen.At(row, col).ch);
  return text;
}

// The console on a pseudo-terminal of a given size, with the terminal type
// most sysops have.
class TerminalConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveEmulator()) GTEST_SKIP() << "python3 with pyte is needed to render the terminal";
  }

  std::unique_ptr<TerminalConsole> Open(PtyTerminal& terminal) {
    auto console = OpenTerminalConsole(terminal.Path());
    EXPECT_NE(console, nullptr) << "no console on " << terminal.Path();
    return console;
  }

  ScopedEnv term_{"TERM", "xterm-256color"};
};

// Puts a run of CP437 bytes on the screen in one attribute.
void PutText(LocalScreen& screen, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char ch : text) screen.Put(row, col++, Cell{static_cast<std::uint8_t>(ch), attr});
}

TEST_F(TerminalConsoleOnPty, DrawsGlyphsColoursAndTheBottomRightCell) {
  PtyTerminal terminal(25, 80);
  auto console = Open(terminal);
  ASSERT_NE(console, nullptr);

  LocalScreen screen;
  PutText(screen, 1, 1, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x1F);
  PutText(screen, 2, 2, "\x01", 0x07);
  PutText(screen, 3, 1, "Hello", 0x4E);
  PutText(screen, 4, 1, "B", 0x8A);
  PutText(screen, 25, 1, "Status", 0x70);
  PutText(screen, 25, 79, "Y", 0x07);
  PutText(screen, 25, 80, "Z", 0x4E);
  screen.MoveCursor(10, 20);
  console->Present(screen);
  std::string output = terminal.TakeOutput();

  auto shown = Emulate(output, 25, 80);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(ShownRow(*shown, 1).substr(0, 36), "╔══════════╗");
  EXPECT_EQ(shown->At(1, 1).fg, "15");
  EXPECT_EQ(shown->At(1, 1).bg, "4");
  EXPECT_EQ(shown->At(1, 12).bg, "4");
  EXPECT_EQ(shown->At(1, 13).bg, "0");
  EXPECT_EQ(shown->At(2, 2).ch, U'\u263A');
  EXPECT_EQ(ShownRow(*shown, 3).substr(0, 6), "Hello ");
  for (int col = 1; col <= 5; ++col) {
    EXPECT_EQ(shown->At(3, col).fg, "11") << col;
    EXPECT_EQ(shown->At(3, col).bg, "1") << col;
    EXPECT_FALSE(shown->At(3, col).bold) << col;
  }
  EXPECT_EQ(shown->At(3, 6).fg, "7");
  EXPECT_EQ(shown->At(4, 1).fg, "10");
  EXPECT_TRUE(shown->At(4, 1).blink);
  EXPECT_FALSE(shown->At(3, 1).blink);
  EXPECT_EQ(ShownRow(*shown, 25).substr(0, 6), "Status");
  EXPECT_EQ(shown->At(25, 1).fg, "0");
  EXPECT_EQ(shown->At(25, 1).bg, "7");
  EXPECT_EQ(shown->At(25, 79).ch, U'Y');
  EXPECT_EQ(shown->At(25, 80).ch, U'Z');
  EXPECT_EQ(shown->At(25, 80).fg, "11");
  EXPECT_EQ(shown->At(25, 80).bg, "1");
  EXPECT_EQ(shown->cursor_row, 10);
  EXPECT_EQ(shown->cursor_col, 20);
  EXPECT_FALSE(shown->cursor_hidden);

  // A change goes out as an update on top of what the terminal has.
  PutText(screen, 3, 1, "J", 0x4E);
  PutText(screen, 25, 80, "\xFE", 0x1E);
  screen.ShowCursor(false);
  console->Present(screen);
  output += terminal.TakeOutput();
  shown = Emulate(output, 25, 80);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(ShownRow(*shown, 3).substr(0, 6), "Jello ");
  EXPECT_EQ(shown->At(25, 79).ch, U'Y');
  EXPECT_EQ(shown->At(25, 80).ch, U'\u25A0');
  EXPECT_EQ(shown->At(25, 80).fg, "11");
  EXPECT_EQ(shown->At(25, 80).bg, "4");
  EXPECT_TRUE(shown->cursor_hidden);

  // Nothing changed: nothing is sent.
  console->Present(screen);
  EXPECT_EQ(terminal.TakeOutput(), "");
}

// A screen where every cell differs from its neighbours, so a cell drawn in
// the wrong place shows.
LocalScreen PatternScreen() {
  LocalScreen screen;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    for (int col = 1; col <= LocalScreen::kCols; ++col) {
      const auto ch = static_cast<std::uint8_t>(0x21 + (row * 7 + col) % 94);
      screen.Put(row, col, Cell{ch, static_cast<std::uint8_t>(1 + (row + col) % 15)});
    }
  }
  PutText(screen, 25, 80, "\xDB", 0x0E);
  return screen;
}

TEST_F(TerminalConsoleOnPty, DrawsWhatFitsOnAnyTerminalSize) {
  const struct {
    int rows;
    int cols;
  } kSizes[] = {{25, 80}, {24, 80}, {10, 40}, {30, 100}};
  const LocalScreen screen = PatternScreen();
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    PtyTerminal terminal(size.rows, size.cols);
    auto console = Open(terminal);
    ASSERT_NE(console, nullptr);
    console->Present(screen);
    auto shown = Emulate(terminal.TakeOutput(), size.rows, size.cols);
    ASSERT_TRUE(shown.has_value());
    for (int row = 1; row <= size.rows; ++row) {
      std::string expected;
      for (int col = 1; col <= size.cols; ++col) {
        const bool on_screen = row <= LocalScreen::kRows && col <= LocalScreen::kCols;
        expected += on_screen ? Cp437ToUtf8(std::string(1, static_cast<char>(screen.At(row, col).ch)))
                              : " ";
      }
      EXPECT_EQ(ShownRow(*shown, row), expected) << "row " << row;
    }
  }
}

// The rows of the local screen as UTF-8, as a terminal should show them.
std::vector<std::string> ExpectedRows(const LocalScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= LocalScreen::kRows; ++row) {
    std::string text;
    for (int col = 1; col <= LocalScreen::kCols; ++col)
      text += Cp437ToUtf8(std::string(1, static_cast<char>(screen.At(row, col).ch)));
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> ShownRows(const ShownScreen& shown) {
  std::vector<std::string> rows;
  for (int row = 1; row <= shown.rows; ++row) rows.push_back(ShownRow(shown, row));
  return rows;
}

TEST_F(TerminalConsoleOnPty, RedrawsEverythingAfterTheShell) {
  PtyTerminal terminal(25, 80);
  auto console = Open(terminal);
  ASSERT_NE(console, nullptr);
  LocalScreen screen = PatternScreen();
  screen.ShowCursor(false);
  console->Present(screen);
  std::string output = terminal.TakeOutput();

  // The shell clears the terminal and shows its cursor; the local screen
  // itself has not changed when the door takes the terminal back.
  console->Suspend();
  terminal.WriteFromOtherProgram("\x1b[0m\x1b[2J\x1b[H\x1b[?25hsysop@host:~$ exit\r\n");
  output += terminal.TakeOutput();
  auto shown = Emulate(output, 25, 80);
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(ShownRow(*shown, 1).substr(0, 18), "sysop@host:~$ exit");
  console->Resume();
  console->Present(screen);
  output += terminal.TakeOutput();
  shown = Emulate(output, 25, 80);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(ShownRows(*shown), ExpectedRows(screen));
  EXPECT_TRUE(shown->cursor_hidden);

  // While suspended nothing is drawn over the shell, even when the screen
  // changes; the change shows once the door has the terminal again.
  console->Suspend();
  terminal.TakeOutput();
  PutText(screen, 1, 1, "Q", 0x07);
  console->Present(screen);
  EXPECT_EQ(terminal.TakeOutput(), "");
  console->Resume();
  console->Present(screen);
  output += terminal.TakeOutput();
  shown = Emulate(output, 25, 80);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->At(1, 1).ch, U'Q');
}

// Reads keys until `count` have come or the terminal stays quiet too long.
std::vector<std::string> ReadKeys(TerminalConsole& console, std::size_t count) {
  std::vector<std::string> keys;
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (keys.size() < count && std::chrono::steady_clock::now() < give_up) {
    pollfd p{console.WaitFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    for (std::string key = console.ReadKey(); !key.empty(); key = console.ReadKey())
      keys.push_back(key);
  }
  return keys;
}

// Control bytes as \xNN, so that a failure names the keys typed.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch >= 0x20 && ch < 0x7F) {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    }
  }
  return out;
}

std::string Ext(char scan) { return std::string(1, '\0') + scan; }

// Keys as xterm sends them (keypad in application mode, as curses sets it).
TEST_F(TerminalConsoleOnPty, ReadsKeysAsPcKeyCodes) {
  PtyTerminal terminal(25, 80);
  auto console = Open(terminal);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->ReadKey(), "");

  const struct {
    std::string_view typed;
    std::vector<std::string> keys;
  } kCases[] = {
      {"\x1bOA", {Ext(0x48)}},       {"\x1bOB", {Ext(0x50)}},
      {"\x1bOD", {Ext(0x4B)}},       {"\x1bOC", {Ext(0x4D)}},
      {"\x1bOH", {Ext(0x47)}},       {"\x1b[5~", {Ext(0x49)}},
      {"\x1b[6~", {Ext(0x51)}},      {"\x1b[2~", {Ext(0x52)}},
      {"\x1b[3~", {Ext(0x53)}},      {"\x1bOR", {Ext(0x3D)}},
      {"\x1bOS", {Ext(0x3E)}},       {"\x1b[15~", {Ext(0x3F)}},
      {"\x1b[18~", {Ext(0x41)}},     {"\x1b[19~", {Ext(0x42)}},
      {"\x1b[20~", {Ext(0x43)}},     {"\x1b[21~", {Ext(0x44)}},
      {"\x1bx", {Ext(0x2D)}},        {"\x1bN", {Ext(0x31)}},
      {"\x1b", {"\x1b"}},            {"\x7f", {"\b"}},
      {"\r", {"\r"}},                {"\x03", {"\x03"}},  // a key, not a signal
      {"\x13\x11", {"\x13", "\x11"}},  // keys, not flow control
      {"\xc3\xa9", {"\x82"}},        // é in UTF-8
      {"\xe2\x82\xac" "a", {"a"}},   // the euro sign has no CP437 code
      {"ab\x1bx\x1bOAc", {"a", "b", Ext(0x2D), Ext(0x48), "c"}},
      // Other terminals' keys under this TERM (tmux, rxvt, the Linux
      // console, PuTTY), and one no PC key stands for.
      {"\x1b[1~", {Ext(0x47)}},     {"\x1b[7~", {Ext(0x47)}},
      {"\x1b[[A", {Ext(0x3B)}},     {"\x1b[13~", {Ext(0x3D)}},
      {"\x1b[99~z", {"z"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("typed " + Escaped(c.typed));
    terminal.Type(c.typed);
    EXPECT_EQ(ReadKeys(*console, c.keys.size()), c.keys);
  }
}

TEST_F(TerminalConsoleOnPty, GoneTerminalIsNoLongerWaitedOn) {
  PtyTerminal terminal(25, 80);
  auto console = Open(terminal);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->ReadKey(), "");
  EXPECT_GE(console->WaitFd(), 0);
  terminal.HangUp();
  EXPECT_EQ(console->ReadKey(), "");
  EXPECT_EQ(console->WaitFd(), -1);
  LocalScreen screen;
  screen.Write("still running");
  console->Present(screen);
  EXPECT_EQ(console->ReadKey(), "");
}

TEST_F(TerminalConsoleOnPty, UnknownTerminalTypeGivesNoConsole) {
  PtyTerminal terminal(25, 80);
  ScopedEnv unknown("TERM", "no-such-terminal-type");
  EXPECT_EQ(OpenTerminalConsole(terminal.Path()), nullptr);
}

}  // namespace
}  // namespace vestibar
