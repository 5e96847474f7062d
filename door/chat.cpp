#include "door/chat.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/door_clock.h"
#include "door/files.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/text.h"
#include "door/vestib.h"
#include "dropfiles/dropfile.h"
#include "screen/attributes.h"
#include "screen/clearing.h"
#include "screen/display.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

constexpr int kShellErrorLine = 230;  // where the error log says the shell would not start
constexpr Integer kMinutesPerDay = 1440;
constexpr std::size_t kRedrawnCells = LocalScreen::kTextRows * LocalScreen::kCols;

// The local screen as ScrSave copies it: 2000 words, character in the low
// byte, attribute in the high byte, row by row from the top left.
using SavedScreen = std::array<std::uint16_t, kSavedScreenWords>;

// What the interrupted input gets back afterwards: where its cursor stood
// and what had been typed on its current line.
struct Interrupted {
  Integer row = 1;
  Integer col = 1;
  std::string line;
};

// The colours of one saved cell as Display takes them: foreground 0-15,
// background 0-7 and blink apart.
struct CellColours {
  int fg = 7;
  int bg = 0;
  bool blink = false;
  bool operator==(const CellColours&) const = default;
};

// The entry every chat line is read with: no limit, no time limit, green
// echo on both screens, an empty cyan prompt where the cursor is.
const InputOptions kChatLine = {.max_length = 0, .time_limit = 0, .echo_fg = 10, .echo_bg = 0,
                                .auto_return = 1, .prompt = "", .prompt_fg = 11, .prompt_bg = 0,
                                .prompt_row = 0, .prompt_col = 0, .echo = 1};

CellColours ColoursOf(std::uint8_t attr) {
  return CellColours{attr & 0x0F, (attr >> 4) & 0x07, (attr & 0x80) != 0};
}

Interrupted Remember(const DoorState& s) { return {s.CursorRow, s.CursorCol, s.InputLine}; }

// The clock as HH:MM, for the chat's first and last line.
std::string ClockMinutes(Door& door) { return TimeText(door).substr(0, 5); }

// Blanks all 25 local rows in 7 on 0 and leaves the window at all of them:
// the screen the shell starts on, and the one a switched-off display shows.
void BlankLocalScreen(Door& door) {
  LocalScreen& screen = door.screen;
  screen.SetAttr(PackAttr(7, 0));
  screen.SetWindow(1, LocalScreen::kRows);
  screen.ClearWindow();
}

// One Display of a redraw: a run of cells at the cursor in their colours.
void ShowRun(Door& door, const std::string& run, const CellColours& colours, bool newline) {
  Display(door, run, {.fg = colours.fg, .bg = colours.bg, .blink = colours.blink ? 1 : 0,
                      .newline = newline ? 1 : 0});
}

// Puts both screens back as the save had them and hands the line back to
// the input that was interrupted, its cursor moved there on both sides.
void GoBackToInput(Door& door, const SavedScreen& saved, const Interrupted& was) {
  DoorState& s = door.state;
  RedrawScreen(door, saved);
  s.CursorRow = was.row;
  s.CursorCol = was.col;
  Display(door, "", {.fg = 15, .row = was.row, .col = was.col});
  s.InputLine = was.line;
}

// The chat: line after line, both sides typing into the same line, until
// the sysop's Esc ends the inner input. A caller lost while the application
// watches the carrier itself makes every input return at once; nobody is
// left to talk to then, and going round would only spin.
void ChatLines(Door& door) {
  DoorState& s = door.state;
  for (;;) {
    door.screen.MoveCursor(s.CursorRow, s.CursorCol);
    if (s.InputLine == s.EscChar) return;
    if (s.CarrierWatch == 0 && s.CarrierDropped == 1) return;
    DoorInput(door, kChatLine);
  }
}

// Gives the caller back the minutes the chat took, counted on the clock of
// the day (a chat across midnight adds a day).
void GiveChatMinutesBack(Door& door, Integer start_minute) {
  DoorState& s = door.state;
  int minutes = MinuteOfDay(door) - start_minute;
  if (minutes < 0) minutes += kMinutesPerDay;
  s.TimeAdjust = static_cast<Integer>(std::max(s.TimeAdjust - minutes, -32768));
  StatusLine(door);
}

// Lends the sysop's terminal to another program: suspended from here to the
// end of the scope, however that scope is left, so that the door draws on a
// working console again whatever the program did.
class ConsoleLent {
 public:
  explicit ConsoleLent(Console& console) : console_(console) { console_.Suspend(); }
  ~ConsoleLent() { console_.Resume(); }
  ConsoleLent(const ConsoleLent&) = delete;
  ConsoleLent& operator=(const ConsoleLent&) = delete;

 private:
  Console& console_;
};

// Runs `program` as the sysop's shell on the blank terminal and waits for
// it. The door stands still meanwhile: the caller's bytes wait on the line
// unread, and no time or carrier check runs. Returns 0, or the errno of a
// shell that could not be started.
int RunSysopShell(Door& door, const std::string& program) {
  PresentLocal(door);
  int status = 0;
  int err = 0;
  {
    ConsoleLent lent(*door.console);
    errno = 0;
    status = door.shell->RunShell(program);
    err = errno;
  }
  if (status >= 0) return 0;
  return err != 0 ? err : ENOEXEC;
}

// Writes one line of a note to the sysop on the local screen alone.
void NoteLine(LocalScreen& screen, int row, int fg, const std::string& text) {
  screen.SetAttr(PackAttr(fg, 0));
  screen.MoveCursor(row, 1);
  screen.Write(text.substr(0, LocalScreen::kCols));
}

// Ends a note to the sysop: says how long it stays, beeps and waits until
// a key or for that long.
void LetSysopRead(Door& door) {
  constexpr int kReadingSeconds = 10;
  NoteLine(door.screen, 15, 7,
           "Back to the caller in " + std::to_string(kReadingSeconds) + " seconds, or at any key.");
  if (door.console) door.console->Beep();
  WaitSecondsOrKey(door, kReadingSeconds);
}

// A shell that would not start costs the caller nothing: the sysop reads
// why on the local screen (until a key, or for a few seconds), and the
// error goes to VESTIB.ERR when the door ends.
void TellSysopShellFailed(Door& door, const std::string& program, int err) {
  door.pending_error = ErrorNumberFromErrno(err);
  door.pending_error_line = kShellErrorLine;
  NoteLine(door.screen, 10, 12, "The shell could not be started: " + program);
  NoteLine(door.screen, 11, 14, std::strerror(err));
  NoteLine(door.screen, 13, 7, "COMSPEC names the shell, else SHELL, else /bin/sh.");
  LetSysopRead(door);
}

// Puts the sysop's screen back as `before` had it, cell by cell, so that
// the console sees every cell change; the caller's screen is not touched.
void PutBackLocal(LocalScreen& screen, const LocalScreen& before) {
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) screen.Put(row, col, before.At(row, col));
  screen.SetWindow(before.WindowTop(), before.WindowBottom());
  screen.SetAttr(before.Attr());
  screen.MoveCursor(before.CursorRow(), before.CursorCol());
  screen.ShowCursor(before.CursorVisible());
}

// F5 where no shell is allowed: the sysop alone reads how to allow one
// (until a key, or for a few seconds), then the screen is as it was. The
// caller sees nothing of it.
void TellSysopShellNotAllowed(Door& door) {
  const LocalScreen before = door.screen;
  LocalScreen& screen = door.screen;
  for (int row = 9; row <= 16; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) screen.Put(row, col, Cell{' ', PackAttr(7, 0)});
  NoteLine(screen, 10, 14, "No shell here: this door was not started with LOCAL, and a caller may be");
  NoteLine(screen, 11, 14, "at this terminal.");
  NoteLine(screen, 13, 7, "To allow the shell, start the door with VESTIBAR_SHELL=on.");
  LetSysopRead(door);
  PutBackLocal(screen, before);
  PresentLocal(door);
}

}  // namespace

bool ShellAllowedAtDoorTerminal(const Door& door) {
  if (HasCommandWord(door, "LOCAL")) return true;
  const char* setting = std::getenv("VESTIBAR_SHELL");
  return setting != nullptr && Upper(setting) == "ON";
}

void RedrawScreen(Door& door, std::span<const std::uint16_t> saved) {
  // Cells missing from a short save are blanks, as a cleared screen has them.
  const auto word_at = [&](std::size_t i) -> std::uint16_t {
    return i < saved.size() ? saved[i] : static_cast<std::uint16_t>(0x0720);
  };
  DoorCls(door, 0);
  CellColours previous = ColoursOf(static_cast<std::uint8_t>(word_at(0) >> 8));
  previous.blink = false;
  std::string run;
  for (std::size_t i = 0; i < kRedrawnCells; ++i) {
    const std::uint16_t word = word_at(i);
    const char ch = static_cast<char>(word & 0xFF);
    const CellColours colours = ColoursOf(static_cast<std::uint8_t>(word >> 8));
    if (colours == previous) {
      run += ch;
    } else {
      // The cell that changes colour goes out on its own; the run that
      // follows it starts with the next cell.
      ShowRun(door, run, previous, false);
      ShowRun(door, std::string(1, ch), colours, false);
      run.clear();
    }
    previous = colours;
    if ((i + 1) % LocalScreen::kCols == 0) {
      ShowRun(door, run, previous, i + 1 < kRedrawnCells);
      run.clear();
    }
  }
}

void DosShell(Door& door) {
  // Without a terminal of its own the sysop has nowhere to type into a
  // shell: F5 then does nothing, and the caller is not told anything.
  if (!door.shell || !door.console || door.console->Headless()) return;
  if (door.shell->AtDoorTerminal() && !ShellAllowedAtDoorTerminal(door)) {
    TellSysopShellNotAllowed(door);
    return;
  }
  DoorState& s = door.state;
  SavedScreen saved{};
  ScrSave(door, saved, 0, 1);
  const Interrupted was = Remember(s);

  NewLines(door, 1);
  Display(door, "Sysop has exited to DOS ...", {.fg = 12, .newline = 1});
  NewLines(door, 1);
  BlankLocalScreen(door);
  const std::string program = ShellProgram(std::getenv("COMSPEC"), std::getenv("SHELL"));
  const int err = RunSysopShell(door, program);
  BlankLocalScreen(door);
  // The minutes in the shell are the sysop's, not the caller's idleness.
  s.LastKeySeconds = SecondsOfDay(door);
  if (err != 0) {
    TellSysopShellFailed(door, program, err);
    BlankLocalScreen(door);
    GoBackToInput(door, saved, was);
    return;
  }

  DoorCls(door, 0);
  NewLines(door, 2);
  Display(door, "I'm back. Thanks for waiting!", {.fg = 11, .newline = 1, .centre = 1});
  PressEnter(door);
  GoBackToInput(door, saved, was);
}

void SysopChat(Door& door) {
  DoorState& s = door.state;
  // A chat always shows locally, whatever F9 had chosen.
  const Integer display_was = s.DisplayOn;
  s.DisplayOn = kOn;
  SavedScreen saved{};
  ScrSave(door, saved, 0, 1);
  const Interrupted was = Remember(s);

  DoorCls(door, 0);
  Display(door, "Sysop CHAT active at " + ClockMinutes(door),
          {.fg = 15, .row = s.CursorRow, .col = s.CursorCol, .newline = 1});
  const Integer start_minute = MinuteOfDay(door);
  s.ChatActive = 1;
  s.CursorRow = 3;
  s.CursorCol = 1;
  ChatLines(door);

  s.InputLine.clear();
  NewLines(door, 2);
  Display(door, "Sysop CHAT ended at " + ClockMinutes(door),
          {.fg = 15, .row = s.CursorRow, .col = s.CursorCol, .newline = 1});
  GiveChatMinutesBack(door, start_minute);
  s.ChatActive = 0;
  s.DisplayOn = display_was;
  if (display_was == 0) BlankLocalScreen(door);
  PressEnter(door);
  GoBackToInput(door, saved, was);
}

}  // namespace vestibar
