#include "door/file_display.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "door/text.h"
#include "door/door_error.h"
#include "door/files.h"
#include "door/input.h"
#include "door/line_file.h"
#include "door/prompts.h"
#include "door/timewatch.h"
#include "door/vestib.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace vestibar {

namespace {

// Lines on one page of ShowFile before the continue-or-exit prompt.
constexpr int kPageLines = 21;
// TypeFile's piece: the most it sends between two looks at the abort keys.
constexpr std::size_t kPieceSize = 256;
// Animations up to this size are joined and sent in one piece; a larger
// one goes line by line, which gives the caller the same bytes.
constexpr std::uintmax_t kMaxJoinedAnimation = 64u << 20;
// Bright white on black: the colour file text is shown in locally.
constexpr std::uint8_t kPlainAttr = 0x0F;
// How long the end-of-file wait sleeps when neither side had a key.
constexpr int kIdleWaitMs = 50;
// Where the error log says a file display failed.
constexpr int kShowFileErrorLine = 240;
constexpr int kTypeFileErrorLine = 180;
constexpr int kTopTenErrorLine = 250;
// Colours of the fourteen lines of the top-ten list.
constexpr int kTopTenColours[] = {15, 10, 14, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 14};

// A byte in upper case the way the door compares texts: ASCII letters only.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Tells both sides that the file is not there and gives them time to read it.
void FileNotFound(Door& door) {
  NewLines(door, 1);
  Display(door, "File not found!", {.fg = 12, .beep = 1, .newline = 1, .centre = 1});
  WaitSeconds(door, 2);
}

// The size of a file, or 0 when it cannot be read.
std::uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// True when the line moves or saves the cursor (ESC [ A, B, C, D or s, in
// any case): the file is an ANSI animation that places its text itself.
bool MovesCursor(std::string_view line, std::string_view esc) {
  const std::string esc_upper = Upper(esc);
  const std::size_t n = esc.size();
  for (std::size_t at = 0; at + n + 2 <= line.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < n && match; ++i) match = UpperAscii(line[at + i]) == esc_upper[i];
    if (!match || line[at + n] != '[') continue;
    switch (UpperAscii(line[at + n + 1])) {
      case 'A': case 'B': case 'C': case 'D': case 'S': return true;
      default: break;
    }
  }
  return false;
}

// Opens a text file that was just found; losing it in between is a
// run-time error like any other failed open.
void OpenOrThrow(LineFile& file, const std::string& path, int error_line) {
  if (!file.Open(path)) {
    const int err = errno;
    throw SystemError(err, error_line, "cannot open " + path);
  }
}

// Reads the whole file looking for a cursor movement.
bool IsAnimation(LineFile& file, std::string_view esc) {
  std::string line;
  while (file.ReadLine(line)) {
    if (MovesCursor(line, esc)) return true;
  }
  return false;
}

// Sends an animation with its lines run together, a NUL after it, and
// shows it locally with one line end; the door's row becomes the count of
// lines.
void SendAnimation(Door& door, LineFile& file, std::uintmax_t size) {
  DoorState& s = door.state;
  const bool local = s.DisplayOn == kOn;
  const bool remote = s.Local == 0;
  if (local) door.screen.SetAttr(kPlainAttr);
  long lines = 0;
  std::string line;
  if (size > kMaxJoinedAnimation) {
    while (file.ReadLine(line)) {
      ++lines;
      if (local) door.screen.Write(line);
      if (remote && !line.empty()) SendToCaller(door, line);
    }
    if (remote) SendToCaller(door, std::string_view("\0", 1));
  } else {
    std::string joined;
    joined.reserve(static_cast<std::size_t>(size) + 1);
    while (file.ReadLine(line)) {
      ++lines;
      joined += line;
    }
    if (local) door.screen.Write(joined);
    joined += '\0';
    if (remote) SendToCaller(door, joined);
  }
  if (local) door.screen.Write("\r\n");
  s.CursorRow = static_cast<Integer>(std::min(lines, 32767L));
}

// One line of a paged file: unchanged on both sides, a NUL and a line end
// after it for the caller. `out` is scratch space kept between lines.
void ShowLine(Door& door, const std::string& line, int mode, std::string& out) {
  DoorState& s = door.state;
  if (s.DisplayOn == kOn) {
    LocalScreen& screen = door.screen;
    screen.SetAttr(kPlainAttr);
    if (mode == 2) {
      // The sysop's screen alone: placed where the door's cursor is, no
      // line end, as a Display that sends nothing would do it.
      screen.MoveCursor(s.CursorRow, s.CursorCol);
      screen.Write(line);
      screen.SetAttr(kPlainAttr);
      s.RawNextOutput = 0;
    } else {
      screen.Write(line);
      screen.Write("\r\n");
    }
  }
  if (s.Local == 0 && mode != 2) {
    out.assign(line);
    out += '\0';
    out += s.CrLf;
    SendToCaller(door, out);
  }
  s.CursorRow = static_cast<Integer>(std::min(s.CursorRow + 1, 32767));
  s.CursorCol = 1;
}

// Shows the file 21 lines a page, asking between pages; E ends it early.
void PageFile(Door& door, LineFile& file, int mode) {
  DoorState& s = door.state;
  std::string line, out;
  int counter = 1;
  while (file.ReadLine(line)) {
    ShowLine(door, line, mode, out);
    if (++counter <= kPageLines) continue;
    ContinueOrExit(door);
    if (Upper(s.InputLine) == "E") return;
    counter = 1;
    DoorCls(door, 0);
  }
}

// A raw file for TypeFile, closed however the display ends.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using RawFile = std::unique_ptr<std::FILE, FileCloser>;

// The length of an open file (the file is left at its start).
std::uintmax_t LengthOf(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long length = std::ftell(file);
  std::rewind(file);
  return length < 0 ? 0 : static_cast<std::uintmax_t>(length);
}

// The caller's abort keys for TypeFile: Q, X or a blank, any case.
bool IsAbortByte(int c) {
  const char upper = UpperAscii(static_cast<char>(c));
  return upper == 'Q' || upper == 'X' || upper == ' ';
}

// Takes one byte from the caller (none in local mode); true for an abort key.
bool CallerAborts(Door& door) {
  if (door.state.Local != 0 || !door.link) return false;
  return IsAbortByte(door.link->LinkRead());
}

// Takes a waiting local key; any key counts.
bool LocalKeyPressed(Door& door) {
  return door.keyboard && !door.keyboard->ReadKey().empty();
}

// Sends the file's bytes in pieces until its end or an abort key.
void SendPieces(Door& door, std::FILE* file, std::uintmax_t length) {
  DoorState& s = door.state;
  std::string piece(kPieceSize, '\0');
  std::uintmax_t done = 0;  // bytes before position p
  for (;;) {
    if (done >= length) return;
    if (CallerAborts(door) || LocalKeyPressed(door)) return;
    const bool last = done + 1 + kPieceSize > length;
    const std::size_t want = last ? static_cast<std::size_t>(length - done) : kPieceSize;
    piece.resize(want);
    const std::size_t got = std::fread(piece.data(), 1, want, file);
    piece.resize(got);
    done += got;
    if (s.DisplayOn == kOn) door.screen.Write(piece);
    if (s.Local == 0) SendToCaller(door, piece);
    if (last || got < want) return;
  }
}

// TypeFile's end mode 2: waits for Q, X or a blank from the caller or any
// local key. A caller who hangs up meanwhile is handled here, since no line
// input runs to notice it.
void WaitForQuitKey(Door& door) {
  DoorState& s = door.state;
  for (;;) {
    EndIfSignalled(door);
    if (s.Local == 0 && door.link) {
      const bool gone = door.link->LinkNoCarrier() != 0;
      if (TakeCarrierEvent(door) || gone) {
        CarrierLost(door);
        return;
      }
    }
    const int c = (s.Local == 0 && door.link) ? door.link->LinkRead() : 0;
    if (c != 0 && IsAbortByte(c)) return;
    if (LocalKeyPressed(door)) return;
    if (c != 0) continue;  // a byte that was no answer: look again at once
    PresentLocal(door);
    const int fds[] = {s.Local == 0 && door.link ? door.link->WaitFd() : -1,
                       door.keyboard ? door.keyboard->WaitFd() : -1};
    door.clock->Idle(fds, kIdleWaitMs);
  }
}

// Shows the fourteen lines of the list in their colours.
void ShowTopTenList(Door& door, const std::string& list_path) {
  if (list_path.empty())
    throw DoorError(kErrFileNotFound, kTopTenErrorLine, "no Top Ten list is named");
  LineFile list;
  OpenOrThrow(list, FindIgnoringCase(list_path), kTopTenErrorLine);
  std::string line;
  for (int colour : kTopTenColours) {
    if (!list.ReadLine(line))
      throw DoorError(kErrInputPastEnd, kTopTenErrorLine, "Top Ten list too short: " + list_path);
    Display(door, line, {.fg = colour, .newline = 1});
  }
}

}  // namespace

void ShowFile(Door& door, std::string name, int pause, int mode) {
  const std::string path = BoardFileName(name);
  if (FileExists(path) == 0) {
    FileNotFound(door);
    return;
  }
  if (mode == 1) {
    DoorCls(door, 0);
  } else {
    Display(door, "", {.fg = 15, .row = 1, .col = 1});
  }
  // File text reaches both sides whole: no line is cut short. A DOS
  // end-of-file mark ends it.
  LineFile file(SIZE_MAX, true);
  OpenOrThrow(file, path, kShowFileErrorLine);
  const bool animation = IsAnimation(file, door.state.EscChar);
  OpenOrThrow(file, path, kShowFileErrorLine);
  if (animation) {
    SendAnimation(door, file, SizeOf(path));
  } else {
    PageFile(door, file, mode);
  }
  file.Close();
  if (pause == 1) PressEnter(door);
}

void TypeFile(Door& door, std::string name, int end_mode) {
  const std::string path = BoardFileName(name);
  if (FileExists(path) == 0) {
    FileNotFound(door);
    return;
  }
  door.screen.SetWindow(1, LocalScreen::kRows);
  {
    RawFile file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
      const int err = errno;
      door.screen.SetWindow(1, LocalScreen::kTextRows);
      throw SystemError(err, kTypeFileErrorLine, "cannot open " + path);
    }
    SendPieces(door, file.get(), LengthOf(file.get()));
  }
  door.screen.SetWindow(1, LocalScreen::kTextRows);
  if (end_mode == 1) {
    PressEnter(door);
  } else if (end_mode == 2) {
    WaitForQuitKey(door);
  }
}

void TopTen(Door& door, std::string_view ask) {
  DoorState& s = door.state;
  DoorCls(door, 0);
  if (Upper(ask) == "Y") {
    Display(door, "                Would you like to see the Top Ten List? [Y/n] > ",
            {.fg = 14, .row = 11, .col = 1});
    DoorInput(door, {.max_length = 1, .echo_fg = 10, .auto_return = 1, .prompt_fg = 11, .echo = 1});
    if (Upper(s.InputLine) == "N") return;
  }
  const std::string pointer = FindIgnoringCase(StripSpaces(s.DoorFileName) + ".BUL");
  if (FileExists(pointer) != 0) {
    if (SizeOf(pointer) < 10) {
      std::remove(pointer.c_str());
      NewLines(door, 2);
      Display(door, "Sorry, couldn't find the Top Ten List!",
              {.fg = 12, .beep = 1, .newline = 1, .centre = 1});
      PressEnter(door);
      return;
    }
    LineFile file;
    OpenOrThrow(file, pointer, kTopTenErrorLine);
    std::string first;
    file.ReadLine(first);
    // DOS ignores blanks around a name; a Linux open would not.
    door.top_ten_list = StripSpaces(first);
  }
  DoorCls(door, 0);
  ShowTopTenList(door, door.top_ten_list);
  PressEnter(door);
}

void PlayMusic(Door& door, std::string_view music) {
  const DoorState& s = door.state;
  if (s.Local != 0) return;
  std::string text = s.EscChar;
  text += "[M";
  text += music;
  text += '\x0e';
  SendToCaller(door, text);
}

}  // namespace vestibar
