#include "dropfiles/dorinfo.h"

#include <string>
#include <vector>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/files.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kDorInfoMaxLines = 13;
constexpr int kDorInfoCheckLine = 40;
// Where a port line too short to hold "COMn" fails.
constexpr int kComNameLine = 41;
constexpr int kLevelLine = 11;

// The lines of DORINFOx.DEF that go to and from one field unchanged. Lines
// with their own rules (1, 4, 11, 12, 13) are handled apart. Reading and
// writing both walk this table, so a line cannot be read into one field and
// written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {2, &DoorState::DorInfoLine2},  {3, &DoorState::DorInfoLine3},
    {5, &DoorState::BaudLine},      {6, &DoorState::DoorSysLine40},
    {7, &DoorState::FirstName},     {8, &DoorState::LastName},
    {9, &DoorState::DoorSysLine11}, {10, &DoorState::GraphicsText},
};

// A number as this BBS writes it: non-negative numbers keep the blank
// where a minus sign would stand.
std::string WithSignPlace(const std::string& decimal) {
  return !decimal.empty() && decimal.front() == '-' ? decimal : " " + decimal;
}

// The node is the digit in the file's name (DORINFO3.DEF); DORINFO.DEF and
// anything else that is not a node number mean node 1.
Integer NodeOfPath(const std::string& path) {
  const std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  const Integer node = ToInteger(ParseNumber(Mid(last12, 7, 1)));
  return node < 1 ? 1 : node;
}

// Line 4, the port, and the speed from line 5 ("2400 BAUD,N,8,1"). A port
// that is not 1 to 15 means the caller sits at the console.
void ReadPort(DoorState& s, const DropLines& lines) {
  s.ComName = lines.Line(4);
  const std::string::size_type blank = s.BaudLine.find(' ');
  if (blank != std::string::npos) s.BaudRate = s.BaudLine.substr(0, blank);
  // "COM" must be there to be cut off; an empty line simply names no port.
  if (!s.ComName.empty() && s.ComName.size() < 3)
    throw DoorError(kErrIllegalFunctionCall, kComNameLine, "DORINFO port line too short");
  s.ComPort = ToInteger(ParseNumber(Mid(s.ComName, 3)));
  if (s.ComPort < 1 || s.ComPort > 15) {
    s.ComPort = 0;
    s.BaudRate = "LOCAL";
  }
}

}  // namespace

void ReadDorInfo(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropDorInfo;
  const DropLines lines = ReadDropLines(door, s.DropPath, kDorInfoMaxLines, kDorInfoCheckLine);

  s.DorInfoLine1 = lines.Line(1);
  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  ReadPort(s, lines);
  s.UserName = s.FirstName + " " + s.LastName;
  s.Graphics = s.GraphicsText == "0" ? 0 : kOn;
  ReadNumberLine(door, kDropDorInfo, lines, kLevelLine, &DoorState::SecurityLevel);
  // Line 12 is written from the time left, so an oversized allowance needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(12)));
  s.DorInfoLine13 = lines.Line(13);

  // What the file does not say.
  s.Node = NodeOfPath(s.DropPath);
  s.DisplayOn = kOn;
  s.PortSpeed = s.BaudRate;
  s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfText(s.LogonTime);
  s.TimesOn = 1;
  s.UserDate = "01-01-80";
}

void WriteDorInfo(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kDorInfoMaxLines + 1);  // numbered from 1; [0] unused
  lines[1] = StripSpaces(s.DorInfoLine1);
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  // A door that lost its caller runs local now, and says so to the BBS.
  lines[4] = s.Local == kYes ? "COM0" : s.ComName;
  lines[11] = WithSignPlace(NumberLineText(door, kDropDorInfo, kLevelLine, &DoorState::SecurityLevel));
  lines[12] = WithSignPlace(Decimal(s.TimeLeft));
  lines[13] = s.DorInfoLine13;

  lines.erase(lines.begin());
  if (s.DorInfoLine13.empty()) lines.pop_back();
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
