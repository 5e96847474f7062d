#include "door/file_display.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "base/line_file.h"
#include "door/board_file.h"
#include "door/files.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/text.h"
#include "door/timewatch.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace vestibar {

namespace {

// Lines on one page of ShowFile before the continue-or-exit prompt.
constexpr int kPageLines = 21;
// TypeFile's piece: the most it hands the line between two looks at the
// abort keys. A line that takes less at once takes less.
constexpr std::size_t kPieceSize = 64 * 1024;
// A shown file up to this size is read once and shown from memory; a
// larger one is read again for showing, through the reader's fixed buffer.
constexpr std::size_t kMaxHeldFile = 16 << 20;
// How much text the door shows, or how long it takes, between two looks at
// the carrier, the end signals and the time left.
constexpr std::size_t kCheckBytes = 64 * 1024;
constexpr long long kCheckMs = 500;
// The longest TypeFile sleeps while the line is full before it looks
// again at everything else.
constexpr int kRoomWaitMs = 200;
// An animation is joined and sent in one piece up to this size; a larger
// one goes in several, which gives the caller the same bytes.
constexpr std::size_t kMaxJoinedAnimation = 1 << 20;
// Bright white on black: the colour file text is shown in locally.
constexpr std::uint8_t kPlainAttr = 0x0F;
// Where the error log says a file display failed.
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

// Between two pieces of a file, the looks the input loop would take: a
// caller who hung up (or a BBS that sent SIGTERM, which the line reports the
// same way) and time that ran out end the door here, so that no file, however
// long, holds them off.
void Checkpoint(Door& door) {
  EndIfSignalled(door);
  if (door.state.Local == 0 && door.link) {
    const bool gone = door.link->LinkNoCarrier() != 0;
    if (TakeCarrierEvent(door) || gone) CarrierLost(door);
  }
  EndIfTimeIsUp(door);
}

// Decides when the next Checkpoint is due: after so much text or time.
class CheckDue {
 public:
  explicit CheckDue(Door& door) : door_(door) {}
  // Runs the checkpoint when it is due; `shown` is the text since the last call.
  void After(std::size_t shown) {
    bytes_ += shown;
    const long long now = door_.clock->SteadyMs();
    if (bytes_ < kCheckBytes && now - at_ < kCheckMs && started_) return;
    Checkpoint(door_);
    bytes_ = 0;
    at_ = now;
    started_ = true;
  }

 private:
  Door& door_;
  std::size_t bytes_ = 0;
  long long at_ = 0;
  bool started_ = false;
};

// True when the text moves or saves the cursor (ESC [ A, B, C, D or s, in
// any case): the file is an ANSI animation that places its text itself.
// The usual escape is no letter, so its places are found a block at a time.
bool MovesCursor(std::string_view text, std::string_view esc) {
  const std::string esc_upper = Upper(esc);
  const std::size_t n = esc.size();
  const char lead = esc.empty() ? 'a' : esc[0];
  const bool one_case = !((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z'));
  for (std::size_t at = 0; at + n + 2 <= text.size(); ++at) {
    if (one_case) {
      const void* found = std::memchr(text.data() + at, esc[0], text.size() - n - 2 - at + 1);
      if (!found) return false;
      at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    bool match = true;
    for (std::size_t i = 0; i < n && match; ++i) match = UpperAscii(text[at + i]) == esc_upper[i];
    if (!match || text[at + n] != '[') continue;
    switch (UpperAscii(text[at + n + 1])) {
      case 'A': case 'B': case 'C': case 'D': case 'S': return true;
      default: break;
    }
  }
  return false;
}

// Reads the whole file looking for a cursor movement. A file that fits in
// memory is kept there for showing, and looked over in one block: a
// movement cannot take in a line end, so reading it as lines adds nothing.
// A larger one is looked over piece by piece; a movement may straddle two
// pieces of a long line, so the end of one piece is kept in front of the
// next.
bool IsAnimation(Door& door, BoardFile& file, std::string_view esc) {
  if (esc.find_first_of("\r\n") == std::string_view::npos && file.LoadWhole(kMaxHeldFile)) {
    Checkpoint(door);
    return MovesCursor(file.Whole(), esc);
  }
  const std::size_t keep = esc.size() + 1;  // all of a match but its last byte
  std::string piece, window;
  bool ends_line = false;
  while (file.ReadPiece(piece, ends_line)) {
    window += piece;
    if (MovesCursor(window, esc)) return true;
    if (ends_line) window.clear();
    else if (window.size() > keep) window.erase(0, window.size() - keep);
    Checkpoint(door);
  }
  return false;
}

// Sends an animation with its lines run together, a NUL after it, and
// shows it locally with one line end; the door's row becomes the count of
// lines.
void SendAnimation(Door& door, BoardFile& file) {
  DoorState& s = door.state;
  const bool local = s.DisplayOn == kOn;
  if (local) door.screen.SetAttr(kPlainAttr);
  const auto flush = [&](const std::string& text) {
    if (local) door.screen.Write(text);
    if (s.Local == 0) SendToCaller(door, text);
  };
  long lines = 0;
  std::string piece, joined;
  bool ends_line = false;
  while (file.ReadPiece(piece, ends_line)) {
    if (ends_line) ++lines;
    if (joined.size() + piece.size() > kMaxJoinedAnimation) {
      flush(joined);
      joined.clear();
      Checkpoint(door);
    }
    joined += piece;
  }
  if (local) door.screen.Write(joined);
  joined += '\0';
  if (s.Local == 0) SendToCaller(door, joined);
  if (local) door.screen.Write("\r\n");
  s.CursorRow = static_cast<Integer>(std::min(lines, 32767L));
}

// One piece of a line of a paged file, unchanged on both sides; after the
// line's last piece a line end (and a NUL before it for the caller). `first`
// tells whether the piece starts its line. `out` is scratch space kept
// between pieces.
void ShowPiece(Door& door, const std::string& piece, bool first, bool ends_line, int mode,
               std::string& out) {
  DoorState& s = door.state;
  if (s.DisplayOn == kOn) {
    LocalScreen& screen = door.screen;
    screen.SetAttr(kPlainAttr);
    if (mode == 2) {
      // The sysop's screen alone: placed where the door's cursor is, no
      // line end, as a Display that sends nothing would do it.
      if (first) screen.MoveCursor(s.CursorRow, s.CursorCol);
      screen.Write(piece);
      screen.SetAttr(kPlainAttr);
      s.RawNextOutput = 0;
    } else {
      screen.Write(piece);
      if (ends_line) screen.Write("\r\n");
    }
  }
  if (s.Local == 0 && mode != 2) {
    SendToCaller(door, piece);
    if (ends_line) {
      out.assign(1, '\0');
      out += s.CrLf;
      SendToCaller(door, out);
    }
  }
  if (!ends_line) return;
  s.CursorRow = static_cast<Integer>(std::min(s.CursorRow + 1, 32767));
  s.CursorCol = 1;
}

// Shows the file 21 lines a page, asking between pages; E ends it early.
// The caller's text is gathered into one send a page (the prompt's wait
// sends it).
void PageFile(Door& door, BoardFile& file, int mode) {
  DoorState& s = door.state;
  CallerGather gather(door);
  CheckDue check(door);
  std::string piece, out;
  int counter = 1;
  bool first = true;
  bool ends_line = false;
  while (file.ReadPiece(piece, ends_line)) {
    ShowPiece(door, piece, first, ends_line, mode, out);
    first = ends_line;
    check.After(piece.size() + 1);
    if (!ends_line || ++counter <= kPageLines) continue;
    ContinueOrExit(door);
    if (Upper(s.InputLine) == "E") return;
    counter = 1;
    DoorCls(door, 0);
  }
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

// Sends the file's bytes until its end or an abort key. The line gets
// what it takes at once; while it is full the door sleeps until it has
// room or a key comes from either side, so an abort is answered at once
// however slow the line, and the checks run at least every kRoomWaitMs.
// The sysop's screen shows what the line took.
void SendPieces(Door& door, BoardFile& file) {
  DoorState& s = door.state;
  const std::uintmax_t length = file.Length();
  const auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uintmax_t done = 0;  // bytes read from the file
  std::string_view unsent;  // of the piece read, what the line has not taken
  bool at_end = length == 0;
  const auto remote = [&] { return s.Local == 0 && door.link != nullptr; };
  for (;;) {
    if (unsent.empty() && at_end) break;
    // With the usual text window, so that what the checks may show (the
    // carrier-lost note, the time-out) leaves the status rows alone.
    door.screen.SetWindow(1, LocalScreen::kTextRows);
    Checkpoint(door);
    door.screen.SetWindow(1, LocalScreen::kRows);
    if (CallerAborts(door) || LocalKeyPressed(door)) break;
    if (unsent.empty()) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(length - done, kPieceSize));
      const std::size_t got = file.Read(piece.get(), want);
      done += got;
      at_end = got < want || done >= length;
      unsent = std::string_view(piece.get(), got);
    }
    const std::size_t taken = remote() ? door.link->LinkSendSome(unsent) : unsent.size();
    if (s.DisplayOn == kOn) door.screen.Write(unsent.substr(0, taken));
    unsent.remove_prefix(taken);
    if (taken == 0 && remote()) door.link->LinkAwaitRoom(door.keyboard ? door.keyboard->WaitFd() : -1, kRoomWaitMs);
  }
  // A line that coded what it took may still hold its last few bytes.
  if (remote() && door.link->SendHeld()) door.link->LinkSend({});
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
    // Nothing is due meanwhile: a key, the caller going or a signal ends
    // the wait, and a minute is only its ceiling.
    constexpr int kQuietWaitMs = 60'000;
    const int fds[] = {s.Local == 0 && door.link ? door.link->WaitFd() : -1,
                       door.keyboard ? door.keyboard->WaitFd() : -1};
    door.clock->Idle(fds, CapWaitForCarrierLook(door, kQuietWaitMs));
  }
}

// Shows the fourteen lines of the list in their colours.
void ShowTopTenList(Door& door, const std::string& list_path) {
  if (list_path.empty())
    throw DoorError(kErrFileNotFound, kTopTenErrorLine, "no Top Ten list is named");
  const std::string path = FindIgnoringCase(list_path);
  BoardFile list;
  if (!list.Open(path)) throw DoorError(list.Error(), kTopTenErrorLine, "cannot open " + path);
  std::string line;
  for (int colour : kTopTenColours) {
    if (!list.ReadLine(line, LineFile::kMaxLine))
      throw DoorError(kErrInputPastEnd, kTopTenErrorLine, "Top Ten list too short: " + list_path);
    Display(door, line, {.fg = colour, .newline = 1});
  }
}

}  // namespace

void ShowFile(Door& door, std::string name, int pause, int mode) {
  // Text reaches both sides whole, in pieces where a line is long; a DOS
  // end-of-file mark ends it. One open serves both passes, so the file
  // shown is the one looked at even if the name is removed meanwhile.
  BoardFile file(true);
  if (!file.Open(BoardFileName(name))) {
    FileNotFound(door);
    return;
  }
  if (mode == 1) {
    DoorCls(door, 0);
  } else {
    Display(door, "", {.fg = 15, .row = 1, .col = 1});
  }
  const bool animation = IsAnimation(door, file, door.state.EscChar);
  file.Rewind();
  if (animation) {
    SendAnimation(door, file);
  } else {
    PageFile(door, file, mode);
  }
  file.Close();
  if (pause == 1) PressEnter(door);
}

void TypeFile(Door& door, std::string name, int end_mode) {
  BoardFile file;
  if (!file.Open(BoardFileName(name))) {
    FileNotFound(door);
    return;
  }
  door.screen.SetWindow(1, LocalScreen::kRows);
  SendPieces(door, file);
  file.Close();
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
  if (BoardFile file; file.Open(pointer)) {
    if (file.Length() < 10) {
      file.Close();
      std::remove(pointer.c_str());
      NewLines(door, 2);
      Display(door, "Sorry, couldn't find the Top Ten List!",
              {.fg = 12, .beep = 1, .newline = 1, .centre = 1});
      PressEnter(door);
      return;
    }
    std::string first;
    file.ReadLine(first, LineFile::kMaxLine);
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
