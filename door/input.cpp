#include "door/input.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/door_clock.h"
#include "door/sysop_keys.h"
#include "door/timewatch.h"
#include "screen/attributes.h"
#include "screen/display.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;

// The status rows are redrawn once in every slot of this many seconds of
// the clock; the redraw also brings the caller's time left up to date.
constexpr Long kStatusSlotSeconds = 30;

// The working data of one DoorInput call. The line being typed lives in
// InputLine; `board` holds the finished heads of the lines that wrapped
// before it, oldest first, each ending in the blank it wrapped at (the
// door's fixed 20 lines become a vector, so chat can wrap any number of
// times without losing text). `stored` is the sum of their lengths, so
// stored + InputLine's length is what the entry holds.
struct Entry {
  explicit Entry(const InputOptions& input_options) : options(input_options) {}
  const InputOptions& options;
  std::vector<std::string> board;
  long stored = 0;
  Integer entry_col = 1;  // CursorCol before the prompt: where line 1 starts
  Long entry_time = 0;
  Long last_key = 0;  // the last key of this entry; the prompt's time before one
  Long drawn_slot = -1;  // the status slot whose redraw is done (seconds / 30)
};

// What one pass of the loop decided: go on polling, finish the entry (line
// end, wrapped heads joined), return with InputLine exactly as it is, or
// end the entry because its time ran out.
enum class Outcome { kGoOn, kFinish, kReturn, kTimeUp };

// True for a one-byte key text whose byte is above `floor` (extended keys
// start with NUL and never are).
bool IsByteAbove(std::string_view key, int floor) {
  return key.size() == 1 && static_cast<unsigned char>(key[0]) > floor;
}

// Ends the entry: the line end (unless the caller of DoorInput asked for
// none) and the wrapped heads joined in front of the last line.
void Finish(Door& door, Entry& entry) {
  DoorState& s = door.state;
  if (s.NoInputNewline == 1) {
    s.NoInputNewline = 0;
  } else {
    NewLines(door, 1);
  }
  if (entry.board.empty()) return;
  std::string joined;
  for (const std::string& head : entry.board) joined += head;
  s.InputLine = joined + s.InputLine;
}

// Moves the door's cursor one cell back the way the local backspace does,
// for when the local display is off and cannot do it.
void StepCursorBack(DoorState& s) {
  if (s.CursorCol != 1) {
    --s.CursorCol;
  } else if (s.CursorRow != 1) {
    --s.CursorRow;
    s.CursorCol = LocalScreen::kCols;
  }
}

// Erases the last character typed on both screens, and steps back into the
// previous wrapped line once the current one is empty.
void Backspace(Door& door, Entry& entry) {
  DoorState& s = door.state;
  if (!s.InputLine.empty()) {
    if (s.DisplayOn == kOn) {
      const CellPosition erased = LocalBackspace(door);
      s.CursorRow = SaturatedInteger(erased.row);
      s.CursorCol = SaturatedInteger(erased.col);
    } else {
      StepCursorBack(s);
    }
    if (s.Local == 0) SendToCaller(door, s.BackSpaceChar + s.SpaceChar + s.BackSpaceChar);
    s.InputLine.pop_back();
    door.screen.MoveCursor(s.CursorRow, s.CursorCol);
    door.screen.ShowCursor(true);
  }
  if (!s.InputLine.empty() || entry.board.empty()) return;

  s.InputLine = entry.board.back();
  entry.board.pop_back();
  const long length = static_cast<long>(s.InputLine.size());
  s.CursorCol = SaturatedInteger(length + (entry.board.empty() ? entry.entry_col : 1));
  s.CursorRow = SaturatedInteger(s.CursorRow - 1);
  Display(door, "", {.fg = 15, .row = s.CursorRow, .col = s.CursorCol});
  entry.stored = 0;
  for (const std::string& head : entry.board) entry.stored += static_cast<long>(head.size());
}

// Word wrap at the right edge: the text after the last blank moves down to
// a new screen line and the head, blank included, is kept on the board.
// Without a blank nothing moves and characters pile up in column 80.
void WrapAtLastBlank(Door& door, Entry& entry) {
  DoorState& s = door.state;
  const std::size_t blank = s.InputLine.rfind(' ');
  if (blank == std::string::npos) return;
  const std::string head = s.InputLine.substr(0, blank + 1);
  const std::string tail = s.InputLine.substr(blank + 1);
  const InputOptions& o = entry.options;

  entry.board.push_back(head);
  entry.stored += static_cast<long>(head.size());
  s.CursorCol = SaturatedInteger(static_cast<long>(s.CursorCol) -
                             static_cast<long>(s.InputLine.size()) +
                             static_cast<long>(head.size()));
  s.RawNextOutput = 1;
  Display(door, std::string(tail.size(), ' '),
          {.fg = o.echo_fg, .bg = o.echo_bg, .row = s.CursorRow, .col = s.CursorCol, .newline = 1});
  s.RawNextOutput = 1;
  Display(door, tail, {.fg = o.echo_fg, .bg = o.echo_bg, .row = s.CursorRow, .col = s.CursorCol});
  s.InputLine = tail;
}

// Characters the entry holds over all its wrapped lines.
long EntryLength(const Door& door, const Entry& entry) {
  return entry.stored + static_cast<long>(door.state.InputLine.size());
}

// A printable character from the sysop (preferred) or the caller: echoed,
// appended, wrapped; the entry may end here when it is full.
Outcome TypeCharacter(Door& door, Entry& entry, int c, const std::string& k) {
  DoorState& s = door.state;
  const InputOptions& o = entry.options;
  if (s.HighAsciiOk == 0 && (c > 127 || IsByteAbove(k, 127))) return Outcome::kGoOn;
  const char typed = IsByteAbove(k, 31) ? k[0] : static_cast<char>(c);
  s.RawNextOutput = 1;

  const bool limited = o.max_length > 0;
  if (limited && o.auto_return != 1 && EntryLength(door, entry) >= o.max_length) {
    Display(door, "", {.beep = 1});
    return Outcome::kGoOn;
  }
  if (o.echo == 1)
    Display(door, std::string(1, typed), {.fg = o.echo_fg, .bg = o.echo_bg});
  s.RawNextOutput = 0;
  s.InputLine += typed;

  if (s.CursorCol >= LocalScreen::kCols) WrapAtLastBlank(door, entry);
  if (limited && o.auto_return == 1 && EntryLength(door, entry) >= o.max_length)
    return Outcome::kFinish;
  return Outcome::kGoOn;
}

// The caller's bytes 'H', 'P', 'K' and 'M' are the scan codes of the arrow
// keys: an application that wants arrow words takes them as the caller's
// arrows.
const char* RemoteArrowWord(Integer code) {
  switch (code) {
    case 72: return "UP";
    case 80: return "DOWN";
    case 75: return "LEFT";
    case 77: return "RIGHT";
    default: return nullptr;
  }
}

// The status rows are redrawn once in every 30-second slot of the clock,
// by the first pass in the slot's first second. The slot is remembered by
// number: a waiting entry may see no second between two slots.
void RefreshStatusOncePerSlot(Door& door, Entry& entry) {
  const Long now = SecondsOfDay(door);
  if (now % kStatusSlotSeconds != 0 || now / kStatusSlotSeconds == entry.drawn_slot) return;
  StatusLine(door);
  entry.drawn_slot = now / kStatusSlotSeconds;
}

// A carrier seen gone on this pass, by asking the line or by its event.
void WatchCarrier(Door& door) {
  if (door.state.Local != 0) return;
  const bool no_carrier = door.link && door.link->LinkNoCarrier() != 0;
  const bool event = TakeCarrierEvent(door);
  if (no_carrier || event) CarrierLost(door);
}

// Seconds the entry's own time limit has been running: counted from the
// prompt, or from the entry's last key when a pause keeps the text.
long EntrySeconds(Door& door, const Entry& entry) {
  const Long since = entry.options.pause_keeps_text ? entry.last_key : entry.entry_time;
  long elapsed = SecondsOfDay(door) - since;
  if (elapsed < 0) elapsed += 86400;
  return elapsed;
}

// True once the entry's own time limit has run out.
bool EntryTimeUp(Door& door, const Entry& entry) {
  const long limit = std::labs(entry.options.time_limit);
  return limit != 0 && EntrySeconds(door, entry) > limit;
}

// Whole seconds of the clock until the next pass has something to do
// without a key: the next status slot, the time watch's next step, the
// end of the entry's own time limit.
Long SecondsUntilDue(Door& door, const Entry& entry) {
  Long due = kStatusSlotSeconds - SecondsOfDay(door) % kStatusSlotSeconds;
  due = std::min(due, SecondsUntilTimeCheckDue(door, door.state.LastKeySeconds));
  if (const long limit = std::labs(entry.options.time_limit); limit != 0)
    due = std::min<Long>(due, std::max<long>(limit + 1 - EntrySeconds(door, entry), 0));
  return due;
}

// True while the caller's line holds received bytes the door has not read.
bool CallerInputHeld(const Door& door) {
  return door.state.Local == 0 && door.link && door.link->InputHeld();
}

// Sleeps until the caller or the sysop types, the caller goes, or the
// moment the next pass is due, with the sysop's screen brought up to date
// first. The wait ends within the due second of the clock, so that a pass
// sees every second that matters.
void WaitForInput(Door& door, const Entry& entry) {
  PresentLocal(door);
  // The due seconds and the rest of this second from one and the same
  // second: one that turned over in between would make the wait a second
  // too long, and step over a status slot.
  int to_next_second = 0;
  Long due = 0;  // whole seconds, never beyond the next slot
  do {
    to_next_second = door.clock->MsToNextSecond();
    due = SecondsUntilDue(door, entry);
  } while (door.clock->MsToNextSecond() > to_next_second);
  const int wait_ms = due == 0 ? 0 : to_next_second + static_cast<int>(due - 1) * 1000;
  const std::array<int, 2> fds = {
      door.state.Local == 0 && door.link ? door.link->WaitFd() : -1,
      door.keyboard ? door.keyboard->WaitFd() : -1};
  door.clock->Idle(fds, CapWaitForCarrierLook(door, wait_ms));
}

// One pass of the polling loop, in the door's fixed order: time watch,
// status slot, carrier, one caller byte, one local key, then what they ask
// for, then the entry's own time limit. `took_input` tells whether a byte
// or a key came in, so that the loop only waits after a pass that found
// nothing.
Outcome Pass(Door& door, Entry& entry, bool& took_input) {
  DoorState& s = door.state;
  CheckTime(door, s.LastKeySeconds);
  RefreshStatusOncePerSlot(door, entry);
  WatchCarrier(door);
  EndIfSignalled(door);

  int c = 0;
  Integer r = 0;
  if (s.Local == 0 && door.link) {
    c = door.link->LinkRead() & 0xFF;
    r = KeyCode(door, std::string(1, static_cast<char>(c)));
  }
  if (s.CarrierWatch == 0 && s.CarrierDropped == 1) return Outcome::kReturn;
  const std::string k = door.keyboard ? door.keyboard->ReadKey() : std::string();
  took_input = c != 0 || !k.empty();
  // Any byte of the caller and any key of the sysop, Enter and control
  // bytes included, shows that someone is there; prompts and redraws do not.
  if (took_input) s.LastKeySeconds = entry.last_key = SecondsOfDay(door);

  if (s.ArrowKeysToApp == 1) {
    if (const char* word = RemoteArrowWord(r); word != nullptr) {
      s.InputLine = word;
      return Outcome::kFinish;
    }
  }

  const bool local_byte = k.size() == 1;
  const auto is = [&](int byte) {
    return c == byte || (local_byte && static_cast<unsigned char>(k[0]) == byte);
  };
  if (is(kBackspace)) {
    Backspace(door, entry);
  } else if (is(kEnter)) {
    return Outcome::kFinish;
  } else if (c > 31 || IsByteAbove(k, 31)) {
    if (TypeCharacter(door, entry, c, k) == Outcome::kFinish) return Outcome::kFinish;
  }

  if (!k.empty()) {
    const SysopKeyEffect effect = HandleSysopKey(door, k);
    // A chat or a shell behind the key may have taken minutes: the entry's
    // pause starts when the key's work is done.
    entry.last_key = SecondsOfDay(door);
    switch (effect) {
      case SysopKeyEffect::kNone: break;
      case SysopKeyEffect::kFinishLine: return Outcome::kFinish;
      case SysopKeyEffect::kReturnLine: return Outcome::kReturn;
    }
  }

  if (EntryTimeUp(door, entry)) return Outcome::kTimeUp;
  return Outcome::kGoOn;
}

}  // namespace

Integer KeyCode(Door& door, std::string_view key) {
  const unsigned first = key.size() > 0 ? static_cast<unsigned char>(key[0]) : 0;
  const unsigned second = key.size() > 1 ? static_cast<unsigned char>(key[1]) : 0;
  const auto code = static_cast<Integer>(static_cast<std::uint16_t>(first + 256 * second));
  door.state.LastKeyCode = code;
  return code;
}

InputEnd DoorInput(Door& door, const InputOptions& options) {
  DoorState& s = door.state;
  door.screen.ShowCursor(true);
  s.InputLine.clear();

  Entry entry(options);
  entry.entry_time = SecondsOfDay(door);
  entry.last_key = entry.entry_time;
  entry.entry_col = s.CursorCol;
  Display(door, options.prompt,
          {.fg = options.prompt_fg, .bg = options.prompt_bg, .row = options.prompt_row,
           .col = options.prompt_col, .markup = 1});

  for (;;) {
    bool took_input = false;
    switch (Pass(door, entry, took_input)) {
      case Outcome::kGoOn: break;
      case Outcome::kFinish:
        Finish(door, entry);
        return InputEnd::kEntered;
      case Outcome::kReturn: return InputEnd::kInterrupted;
      case Outcome::kTimeUp:
        if (options.pause_keeps_text) {
          Finish(door, entry);
        } else {
          s.InputLine = "-1";
        }
        return InputEnd::kTimeUp;
    }
    // Bytes the link still holds (behind a NUL or a sequence it swallowed)
    // would not wake the wait: look again at once.
    if (!took_input && !CallerInputHeld(door)) WaitForInput(door, entry);
  }
}

}  // namespace vestibar
