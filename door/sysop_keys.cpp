#include "door/sysop_keys.h"

#include <algorithm>
#include <limits>

#include "base/door_clock.h"
#include "door/chat.h"
#include "door/exit.h"
#include "door/input.h"
#include "screen/attributes.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

// Codes of the sysop's keys: a plain byte, or scan code * 256 for an
// extended key of the local keyboard.
enum KeyCodes : Integer {
  kEsc = 27,
  kAltX = 0x2D00,
  kAltN = 0x3100,
  kF3 = 0x3D00,
  kF4 = 0x3E00,
  kF5 = 0x3F00,
  kF7 = 0x4100,
  kF8 = 0x4200,
  kF9 = 0x4300,
  kF10 = 0x4400,
  kHome = 0x4700,
  kUp = 0x4800,
  kPgUp = 0x4900,
  kLeft = 0x4B00,
  kRight = 0x4D00,
  kDown = 0x5000,
  kPgDn = 0x5100,
  kIns = 0x5200,
  kDel = 0x5300,
};

// Flips a -1/0 sysop toggle.
void Flip(Integer& toggle) { toggle = toggle == kOn ? 0 : kOn; }

// The PCBoard after-call flag: a second press of the same key takes it back.
void FlipExitFlag(Door& door, const char* flag) {
  DoorState& s = door.state;
  if (s.DropType == kDropPcbSys || s.DropType == kDropUsersSys)
    s.PcbExitFlag = s.PcbExitFlag == flag ? " " : flag;
  if (s.DisplayOn == kOn) StatusLine(door);
}

// Turns the sysop's local screen on (status rows drawn afresh) or off
// (blanked; output then stays away from it until F9 is pressed again).
void ToggleLocalDisplay(Door& door) {
  DoorState& s = door.state;
  LocalScreen& screen = door.screen;
  if (s.DisplayOn == 0) {
    s.DisplayOn = kOn;
    screen.SetWindow(1, LocalScreen::kRows);
    screen.MoveCursor(24, 1);
    screen.ShowCursor(true);
    for (int row = 24; row <= 25; ++row)
      for (int col = 1; col <= LocalScreen::kCols; ++col)
        screen.Put(row, col, Cell{' ', PackAttr(0, 7)});
    screen.SetAttr(PackAttr(7, 0));
    screen.SetWindow(1, LocalScreen::kTextRows);
    screen.MoveCursor(1, 1);
    screen.ShowCursor(true);
    StatusLine(door);
  } else {
    s.DisplayOn = 0;
    screen.SetWindow(1, LocalScreen::kRows);
    screen.SetAttr(PackAttr(7, 0));
    screen.ShowCursor(false);
    screen.MoveCursor(1, 1);
    screen.ClearWindow();
  }
}

// The arrow words an application asked for instead of the sysop's keys.
const char* ArrowWord(Integer code) {
  switch (code) {
    case kUp: return "UP";
    case kDown: return "DOWN";
    case kLeft: return "LEFT";
    case kRight: return "RIGHT";
    default: return nullptr;
  }
}

// Changes the caller's minutes (the status line subtracts TimeAdjust).
void AdjustTime(Door& door, int minutes) {
  door.state.TimeAdjust = SaturatedInteger(door.state.TimeAdjust + minutes);
  StatusLine(door);
}

// Changes the caller's level, stopping at the ends of the field as the time
// keys do rather than wrapping round.
void AdjustLevel(Door& door, int levels) {
  const long long level = static_cast<long long>(door.state.SecurityLevel) + levels;
  door.state.SecurityLevel = static_cast<Long>(
      std::clamp<long long>(level, std::numeric_limits<Long>::min(), std::numeric_limits<Long>::max()));
  StatusLine(door);
}

// A toggle the status rows' key legend shows: flipped, then the legend.
void FlipShownToggle(Door& door, Integer& toggle) {
  Flip(toggle);
  door.state.HelpShown = 0;
  KeyHelp(door);
}

}  // namespace

SysopKeyEffect HandleSysopKey(Door& door, const std::string& key) {
  DoorState& s = door.state;
  s.LastKeySeconds = SecondsOfDay(door);
  const Integer code = KeyCode(door, key);
  const bool arrows_to_app = s.ArrowKeysToApp == 1;
  if (const char* word = ArrowWord(code); word != nullptr && arrows_to_app) {
    s.InputLine = word;
    return SysopKeyEffect::kFinishLine;
  }
  switch (code) {
    case kUp: AdjustTime(door, -5); break;
    case kDown: AdjustTime(door, 5); break;
    case kLeft: AdjustLevel(door, -1); break;
    case kRight: AdjustLevel(door, 1); break;
    case kPgUp: if (arrows_to_app) AdjustTime(door, -5); break;
    case kPgDn: if (arrows_to_app) AdjustTime(door, 5); break;
    case kIns: if (arrows_to_app) AdjustLevel(door, 1); break;
    case kDel: if (arrows_to_app) AdjustLevel(door, -1); break;
    case kHome: KeyHelp(door); break;
    case kF3: FlipShownToggle(door, s.PrintToggle); break;
    case kF4: FlipShownToggle(door, s.PageToggle); break;
    case kF7: FlipShownToggle(door, s.AlarmToggle); break;
    case kF5: DosShell(door); break;
    case kF8: DoorExit(door, "Y");
    case kF9: ToggleLocalDisplay(door); break;
    case kF10: if (s.ChatActive == 0) SysopChat(door); break;
    case kAltX: FlipExitFlag(door, "X"); break;
    case kAltN: FlipExitFlag(door, "N"); break;
    case kEsc:
      if (s.ChatActive == 1) {
        s.InputLine = s.EscChar;
        return SysopKeyEffect::kReturnLine;
      }
      break;
    default: break;
  }
  return SysopKeyEffect::kNone;
}

}  // namespace vestibar
