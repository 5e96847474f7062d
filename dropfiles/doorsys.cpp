#include "dropfiles/doorsys.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/files.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kDoorSysMaxLines = 52;
// Lines 1 to 32 are always written, whatever the file had.
constexpr int kDoorSysMinLines = 32;
// Where a port line too short to hold "COMn" fails.
constexpr int kComNameLine = 31;

// The lines of DOOR.SYS that go to and from one field unchanged, by kind.
// Lines with their own rules (1, 2, 17, 18, 19, 20, 38, 44) are handled apart.
// Reading and writing both walk these tables, so a line cannot be read into
// one field and written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {5, &DoorState::PortSpeed},      {10, &DoorState::UserName},
    {11, &DoorState::DoorSysLine11}, {12, &DoorState::DoorSysLine12},
    {13, &DoorState::DoorSysLine13}, {14, &DoorState::DoorSysLine14},
    {22, &DoorState::DoorSysLine22},
    {23, &DoorState::DoorSysLine23}, {24, &DoorState::DoorSysLine24},
    {25, &DoorState::DoorSysLine25}, {27, &DoorState::DoorSysLine27},
    {32, &DoorState::DoorSysLine32}, {33, &DoorState::DoorSysLine33},
    {34, &DoorState::DoorSysLine34}, {35, &DoorState::DoorSysLine35},
    {36, &DoorState::DoorSysLine36}, {37, &DoorState::DoorSysLine37},
    {39, &DoorState::DoorSysLine39}, {40, &DoorState::DoorSysLine40},
    {43, &DoorState::DoorSysLine43}, {45, &DoorState::DoorSysLine45},
    {50, &DoorState::DoorSysLine50},
};

// "Y" on the line is -1 in the field; written back as "Y" or "N".
struct FlagLine {
  int line;
  Integer DoorState::*field;
};
constexpr FlagLine kFlagLines[] = {
    {6, &DoorState::DisplayOn},
    {7, &DoorState::PrintToggle},
    {8, &DoorState::PageToggle},
    {9, &DoorState::AlarmToggle},
};

// A number read into an INTEGER or LONG field and written back in decimal.
struct NumberLine {
  int line;
  std::variant<Integer DoorState::*, Long DoorState::*> field;
};
const NumberLine kNumberLines[] = {
    {3, &DoorState::DoorSysLine3},   {4, &DoorState::Node},
    {15, &DoorState::SecurityLevel}, {16, &DoorState::TimesOn},
    {21, &DoorState::DoorSysLine21}, {26, &DoorState::UserRecord},
    {28, &DoorState::Uploads},       {29, &DoorState::Downloads},
    {30, &DoorState::DoorSysLine30}, {31, &DoorState::DoorSysLine31},
    {41, &DoorState::DoorSysLine41}, {42, &DoorState::DoorSysLine42},
    {46, &DoorState::DoorSysLine46}, {47, &DoorState::DoorSysLine47},
    {48, &DoorState::DoorSysLine48}, {49, &DoorState::DoorSysLine49},
    {51, &DoorState::DoorSysLine51}, {52, &DoorState::DoorSysLine52},
};

// "03/15/93" and "03-15-1993" both become "03-15-93"; no date stays empty.
std::string NormaliseDate(const std::string& text) {
  if (text.empty()) return text;
  std::string last_two = text.size() >= 2 ? text.substr(text.size() - 2) : text;
  return Mid(text, 0, 2) + "-" + Mid(text, 3, 2) + "-" + last_two;
}

// Lines 1 and 2: the port and the speed. A port that is not 1 to 15 means
// the caller sits at the console.
void ReadPort(DoorState& s, const DropLines& lines) {
  s.ComName = lines.Line(1);
  s.DoorSysLine2 = lines.Line(2);
  s.BaudRate = s.DoorSysLine2;
  // "COM" must be there to be cut off; an empty line simply names no port.
  if (!s.ComName.empty() && s.ComName.size() < 3)
    throw DoorError(kErrIllegalFunctionCall, kComNameLine, "DOOR.SYS port line too short");
  s.ComPort = ToInteger(ParseNumber(Mid(s.ComName, 3)));
  if (s.ComPort < 1 || s.ComPort > 15) {
    s.ComPort = 0;
    s.Local = kYes;
    s.BaudRate = "LOCAL";
  }
}

}  // namespace

void ReadDoorSys(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropDoorSys;
  DropLines lines = ReadDropLines(door, s.DropPath, kDoorSysMaxLines, kDoorSysCheckLine);
  door.door_sys_lines = lines.Count();

  ReadPort(s, lines);
  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  for (const FlagLine& f : kFlagLines) s.*f.field = lines.Line(f.line) == "Y" ? kOn : 0;
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { ReadNumberLine(door, kDropDoorSys, lines, n.line, field); }, n.field);

  s.UserDate = NormaliseDate(lines.Line(17));
  s.DoorSysLine18 = lines.Line(18);
  // The allowance only feeds the time bookkeeping; line 19 is written from
  // what is left, so an oversized value needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(19)));
  s.GraphicsText = lines.Line(20);
  s.Graphics = s.GraphicsText == "GR" ? kOn : 0;
  s.ErrorCorrected = lines.Line(38) == "Y" ? kYes : 0;
  s.LogonTime = lines.Line(44);
  if (s.LogonTime.empty()) s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfText(s.LogonTime);
}

void WriteDoorSys(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kDoorSysMaxLines + 1);  // numbered from 1; [0] unused
  lines[1] = s.ComName;
  lines[2] = s.DoorSysLine2;
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  for (const FlagLine& f : kFlagLines) lines[f.line] = s.*f.field == kOn ? "Y" : "N";
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { lines[n.line] = NumberLineText(door, kDropDoorSys, n.line, field); }, n.field);
  lines[17] = s.UserDate;
  // Seconds and minutes left must agree, or the BBS goes by the stale one.
  lines[18] = Decimal(static_cast<long long>(s.TimeLeft) * 60);
  lines[19] = Decimal(s.TimeLeft);
  lines[20] = s.GraphicsText;
  lines[38] = s.ErrorCorrected == kYes ? "Y" : "N";
  lines[44] = s.LogonTime;

  // Every line the BBS wrote goes back, empty ones included (Linux boards
  // leave the DOS paths of lines 33 and 34 empty and go on after them).
  const int count = std::clamp(door.door_sys_lines, kDoorSysMinLines, kDoorSysMaxLines);
  lines.erase(lines.begin());
  lines.resize(static_cast<std::size_t>(count));
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
