// The sysop's terminal: shows the door's local screen with ncursesw and reads
// the sysop's keys as PC key codes.
//
// The terminal is opened by device path (newterm on its own FILE*), so it
// works while fd 0/1 carry the caller. curses itself stays out of this header
// (its macros would clash with ordinary names); the parts that can be judged
// without a terminal are pure functions declared here.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"

namespace vestibar {

class LocalScreen;

// The terminal device for the local console: VESTIBAR_CONSOLE when it is set
// and not empty; otherwise none with a stdio link (the link may be the very
// terminal we run in); otherwise the controlling terminal when stdin is one.
// An empty result means headless.
std::string ChooseConsoleDevice(bool stdio_link, const char* vestibar_console_env,
                                bool stdin_is_tty);

// How one PC attribute byte is drawn. fg/bg are curses colour numbers, or -1
// on a terminal without colours, where the attribute is approximated with
// bold and reverse video.
struct CursesStyle {
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CursesStyle&) const = default;
};

// The style for a PC attribute on a terminal with `colors` colours (0 when it
// has none). Bright foregrounds use colours 8-15 when there are 16 or more,
// else bold.
CursesStyle StyleForAttr(std::uint8_t attr, int colors);

// One result of wget_wch: a curses function key code (KEY_UP ...) or a
// character.
struct CursesInput {
  bool function_key = false;
  std::uint32_t value = 0;
  bool operator==(const CursesInput&) const = default;
};

// Turns what wget_wch returns into PC key texts (one byte, or NUL + scan
// code), one drain after another. An ESC directly followed by a letter is
// that letter with Alt; an ESC that ends a drain stood alone, because curses
// had already waited the escape delay for more. Keys with no PC form are
// dropped.
//
// Curses knows the keys of the terminal TERM names; the sysop's terminal
// may be another (tmux or PuTTY under TERM=xterm). So the escape sequences
// curses passes on as characters are read here too: the function, cursor
// and editing keys of xterm, VT220 and the Linux console, rxvt, screen and
// tmux, and PuTTY. Any other sequence is dropped whole, never typed; one cut
// off at the end of a drain is finished in the next.
class ConsoleKeyDecoder {
 public:
  std::vector<std::string> Decode(const std::vector<CursesInput>& inputs);

 private:
  void Continue(std::uint32_t ch, std::vector<std::string>& keys);
  std::string sequence_;  // an escape sequence under way, from its ESC
};

// One drain on a fresh decoder.
std::vector<std::string> DecodeConsoleKeys(const std::vector<CursesInput>& inputs);

// The screen as plain terminal output, for a terminal that curses has let
// go: each row with its colours (SGR, 16 colours) and glyphs as the console
// draws them, rows ending in CR LF. What stays to be seen after the console
// ends.
std::string ScreenAsText(const LocalScreen& screen);

// The local screen on a real terminal, and its keyboard.
class TerminalConsole : public Console, public Keyboard {
 public:
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Present(const LocalScreen& screen) override;
  void Suspend() override;
  void Resume() override;
  bool Headless() const override { return false; }
  void Beep() override;

  std::string ReadKey() override;
  int WaitFd() const override;

 private:
  struct Curses;  // the curses screen, its FILE* and the colour pairs
  explicit TerminalConsole(std::unique_ptr<Curses> curses);
  friend std::unique_ptr<TerminalConsole> OpenTerminalConsole(const std::string& device);

  void DrawCells(const LocalScreen& screen);
  void DrawCursor(const LocalScreen& screen);
  short PairFor(int fg, int bg);
  void DrainKeys();
  void NoticeHangUp();

  std::unique_ptr<Curses> curses_;
  ConsoleKeyDecoder decoder_;
  std::deque<std::string> keys_;         // decoded keys not yet handed out
  const LocalScreen* shown_ = nullptr;   // screen and version last drawn
  std::uint64_t shown_version_ = 0;
  bool force_redraw_ = true;             // first Present, resume, resize
  bool suspended_ = false;               // the shell has the terminal
  bool hung_up_ = false;                 // the terminal is gone for good
  int cursor_state_ = -1;                // last curs_set value, -1 unknown
};

// Opens the console on a terminal device; null when the device cannot be
// opened, is not a terminal, or its terminal type is unknown (the door then
// runs headless).
std::unique_ptr<TerminalConsole> OpenTerminalConsole(const std::string& device);

}  // namespace vestibar
