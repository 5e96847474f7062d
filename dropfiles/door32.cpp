#include "dropfiles/door32.h"

#include <string>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "dropfiles/dropfile.h"

namespace vestibar {

namespace {

constexpr int kDoor32MaxLines = 11;
constexpr int kCommTypeLine = 36;  // where a bad comm type is refused

// Comm types of line 1.
constexpr double kCommLocal = 0;
constexpr double kCommSerial = 1;
constexpr double kCommTelnet = 2;

// The caller's line the first two lines name.
Door::LinkChoice ChooseLink(const DropLines& lines) {
  const std::string& comm_text = lines.Line(1);
  const double comm = ParseNumber(comm_text);
  const long handle = ToLong(ParseNumber(lines.Line(2)));
  if (comm == kCommTelnet && handle > 0) return {"fd:" + std::to_string(handle), true, true};
  if (comm == kCommTelnet || comm == kCommLocal) return {"stdio", false, true};
  if (comm == kCommSerial) {
    if (handle > 0) return {"fd:" + std::to_string(handle), false, true};
    throw DoorError(kErrBadFileNumber, kCommTypeLine, "DOOR32.SYS serial handle",
                    "DOOR32.SYS names a serial line (comm type 1) but no handle (\"" + lines.Line(2) + "\")");
  }
  throw DoorError(kErrIllegalFunctionCall, kCommTypeLine, "DOOR32.SYS comm type",
                  "DOOR32.SYS comm type \"" + comm_text.substr(0, 20) +
                      "\" is none of 0 (local/stdio), 1 (serial) or 2 (telnet)");
}

}  // namespace

void ReadDoor32(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropDoor32;
  const DropLines lines = ReadDropLines(door, s.DropPath, kDoor32MaxLines, kDoor32CheckLine);
  if (lines.Count() == 0)
    throw DoorError(kErrInputPastEnd, kDoor32CheckLine, "DOOR32.SYS empty", "DOOR32.SYS is empty");
  door.link_choice = ChooseLink(lines);

  s.BaudRate = lines.Line(3);
  s.PortSpeed = lines.Line(3);
  s.UserRecord = ToInteger(ParseNumber(lines.Line(5)));
  s.UserName = lines.Line(6);
  s.SecurityLevel = ToLong(ParseNumber(lines.Line(8)));
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(9)));
  if (s.TimeAllowed < 0) s.TimeAllowed = 0;
  const bool ansi = ParseNumber(lines.Line(10)) >= 1;
  s.AnsiOk = ansi ? kOn : 0;
  s.Graphics = ansi ? kOn : 0;
  s.Node = ToInteger(ParseNumber(lines.Line(11)));
  // What DOOR32.SYS does not give: the sysop's screen on, as every drop
  // file without a display line has it, and the logon by the door's clock.
  s.DisplayOn = kOn;
  s.TimesOn = 1;
  s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfDay(door);
}

}  // namespace vestibar
