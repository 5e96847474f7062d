#include "dropfiles/tribbs.h"

#include <string>
#include <variant>
#include <vector>

#include "base/door_clock.h"
#include "door/files.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kTribbsMaxLines = 18;
// The line number the error log shows when TRIBBS.SYS is missing.
constexpr int kTribbsCheckLine = 73;

// The lines of TRIBBS.SYS that go to and from one field exactly as read,
// blanks and all. Lines with their own rules (2, 5 to 7, 13, 14, 16, 18)
// are handled apart. Reading and writing both walk these tables, so a line
// cannot be read into one field and written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {2, &DoorState::UserName},       {3, &DoorState::DoorSysLine14},
    {8, &DoorState::DoorSysLine12},  {9, &DoorState::DoorSysLine11},
    {10, &DoorState::DoorSysLine32}, {15, &DoorState::TribbsLine15},
    {17, &DoorState::DorInfoLine1},
};

// A number read into an INTEGER or LONG field and written back in decimal.
struct NumberLine {
  int line;
  std::variant<Integer DoorState::*, Long DoorState::*> field;
};
const NumberLine kNumberLines[] = {
    {1, &DoorState::UserRecord},
    {4, &DoorState::SecurityLevel},
    {11, &DoorState::Node},
    {12, &DoorState::ComPort},
};

// Lines 13 and 14: the caller's speed and the port's. A speed of "0" is the
// caller at the console; a port speed of "0" is the same as the caller's.
void ReadSpeeds(DoorState& s, const DropLines& lines) {
  s.BaudRate = lines.Line(13);
  if (s.BaudRate == "0") s.BaudRate = "LOCAL";
  s.PortSpeed = lines.Line(14);
  if (s.PortSpeed == "0") s.PortSpeed = s.BaudRate;
}

// What TRIBBS.SYS does not give: the door takes its own clock for the
// logon and a fixed date.
void SetValuesWithoutALine(Door& door) {
  DoorState& s = door.state;
  s.DisplayOn = kOn;
  s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfText(s.LogonTime);
  s.TimesOn = 1;
  s.UserDate = "01-01-80";
}

}  // namespace

void ReadTribbs(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropTribbs;
  const DropLines lines =
      ReadDropLines(door, s.DropPath, kTribbsMaxLines, kTribbsCheckLine, /*keep_blanks=*/true);

  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { ReadNumberLine(door, kDropTribbs, lines, n.line, field); }, n.field);

  const auto space = s.UserName.find(' ');
  if (space != std::string::npos) s.FirstName = s.UserName.substr(0, space);
  s.DoorSysLine22 = StripSpaces(lines.Line(5));
  s.AnsiOk = StripSpaces(lines.Line(6)) == "Y" ? kOn : 0;
  // Line 7 is written from what is left, so an oversized value needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(7)));
  ReadSpeeds(s, lines);
  s.ErrorCorrected = StripSpaces(lines.Line(16)) == "Y" ? kOn : 0;
  s.SysopName = StripSpaces(lines.Line(18));
  SetValuesWithoutALine(door);
}

void WriteTribbs(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kTribbsMaxLines + 1);  // numbered from 1; [0] unused
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { lines[n.line] = NumberLineText(door, kDropTribbs, n.line, field); }, n.field);
  lines[5] = s.DoorSysLine22;
  lines[6] = s.AnsiOk == kOn ? "Y" : "N";
  lines[7] = Decimal(s.TimeLeft);
  lines[13] = s.BaudRate == "LOCAL" ? "0" : s.BaudRate;
  // "0" stands for the caller's speed: it goes back only where it gives
  // "LOCAL" again, not over a port speed the BBS itself wrote as "LOCAL".
  lines[14] = s.PortSpeed == "LOCAL" && s.BaudRate == "LOCAL" ? "0" : s.PortSpeed;
  lines[16] = s.ErrorCorrected == kOn ? "Y" : "N";
  lines[18] = s.SysopName;

  lines.erase(lines.begin());
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
