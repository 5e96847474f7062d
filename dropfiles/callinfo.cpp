#include "dropfiles/callinfo.h"

#include <string>
#include <variant>
#include <vector>

#include "base/door_error.h"
#include "door/files.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kCallInfoMaxLines = 36;
constexpr int kCallInfoCheckLine = 20;
// Where a port line too short to hold "COMn" fails.
constexpr int kComNameLine = 21;
constexpr int kNodeLine = 35;

// The lines of CALLINFO.BBS that go to and from one field unchanged. Lines
// with their own rules (2, 5, 9, 11, 18, 28, 29, 31 to 36) are handled
// apart. Reading and writing both walk these tables, so a line cannot be
// read into one field and written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {1, &DoorState::UserName},        {3, &DoorState::DoorSysLine11},
    {6, &DoorState::GraphicsText},    {7, &DoorState::DoorSysLine14},
    {10, &DoorState::CallInfoLine10}, {11, &DoorState::CallInfoLine11},
    {12, &DoorState::DoorSysLine23},  {17, &DoorState::DoorSysLine12},
    {18, &DoorState::CallInfoLine18}, {19, &DoorState::DoorSysLine22},
    {20, &DoorState::DoorSysLine27},  {21, &DoorState::DoorSysLine43},
    {24, &DoorState::CallInfoLine24}, {27, &DoorState::CallInfoLine27},
    {28, &DoorState::CallInfoLine28}, {29, &DoorState::ComName},
    {30, &DoorState::DoorSysLine32},
};

// Lines that newer BBSes added at the end: an empty one leaves its field
// as it was.
constexpr TextLine kTrailingLines[] = {
    {31, &DoorState::PortSpeed},   {32, &DoorState::CallInfoLine32},
    {33, &DoorState::ConnectText}, {34, &DoorState::CallInfoLine34},
    {36, &DoorState::CallInfoLine36},
};

// A number read into an INTEGER or LONG field and written back in decimal.
struct NumberLine {
  int line;
  std::variant<Integer DoorState::*, Long DoorState::*> field;
};
const NumberLine kNumberLines[] = {
    {4, &DoorState::SecurityLevel},   {8, &DoorState::UserRecord},
    {13, &DoorState::DoorSysLine47},  {14, &DoorState::DoorSysLine31},
    {15, &DoorState::DoorSysLine30},  {16, &DoorState::CallInfoLine16},
    {22, &DoorState::TimesOn},        {23, &DoorState::DoorSysLine21},
    {25, &DoorState::Uploads},        {26, &DoorState::Downloads},
};

// Line 2 holds a code for the speed, not the speed.
struct SpeedCode {
  const char* code;
  const char* speed;
};
constexpr SpeedCode kSpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

// The speed a line 2 code stands for; text that is no code stays as it is.
std::string SpeedOfCode(const std::string& code) {
  for (const SpeedCode& c : kSpeedCodes)
    if (code == c.code) return c.speed;
  return code;
}

// The line 2 code of a speed; a speed without a code is written as it is.
std::string CodeOfSpeed(const std::string& speed) {
  for (const SpeedCode& c : kSpeedCodes)
    if (speed == c.speed) return c.code;
  return speed;
}

// "03/15/93 ..." becomes "03-15-93": the first eight characters, dashed.
std::string DashedDate(const std::string& text) {
  std::string date = Mid(text, 0, 8);
  for (char& c : date)
    if (c == '/') c = '-';
  return date;
}

// Line 29: the port. A port that is not 1 to 15 means the caller sits at
// the console, whatever the speed lines said.
void ReadPort(DoorState& s) {
  // "COM" must be there to be cut off; an empty line simply names no port.
  if (!s.ComName.empty() && s.ComName.size() < 3)
    throw DoorError(kErrIllegalFunctionCall, kComNameLine, "CALLINFO.BBS port line too short");
  s.ComPort = ToInteger(ParseNumber(Mid(s.ComName, 3)));
  if (s.ComPort < 1 || s.ComPort > 15) {
    s.ComPort = 0;
    s.BaudRate = "LOCAL";
  }
}

// Line 35, when there: the node, never below 1.
void ReadNode(Door& door, const DropLines& lines) {
  DoorState& s = door.state;
  s.Node = 1;
  if (lines.Line(kNodeLine).empty()) return;
  ReadNumberLine(door, kDropCallInfo, lines, kNodeLine, &DoorState::Node);
  if (s.Node < 1) s.Node = 1;
}

}  // namespace

void ReadCallInfo(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropCallInfo;
  const DropLines lines = ReadDropLines(door, s.DropPath, kCallInfoMaxLines, kCallInfoCheckLine);

  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { ReadNumberLine(door, kDropCallInfo, lines, n.line, field); }, n.field);
  // Line 5 is written from the time left, so an oversized allowance needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(5)));
  s.Graphics = s.GraphicsText == "COLOR" ? kOn : 0;
  s.LogonTime = StripSpaces(Mid(s.CallInfoLine11, 0, 5));
  s.LogonMinute = MinuteOfText(s.LogonTime);
  s.UserDate = DashedDate(s.CallInfoLine18);

  // The speed: line 2's code, then line 28 and the port may still make it local.
  s.BaudRate = SpeedOfCode(lines.Line(2));
  if (Upper(s.CallInfoLine28) == "LOCAL") s.BaudRate = "LOCAL";
  ReadPort(s);

  for (const TextLine& t : kTrailingLines)
    if (!lines.Line(t.line).empty()) s.*t.field = lines.Line(t.line);
  if (s.ConnectText.find("MNP") != std::string::npos) s.ErrorCorrected = kOn;
  ReadNode(door, lines);
  s.DisplayOn = kOn;
}

void WriteCallInfo(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kCallInfoMaxLines + 1);  // numbered from 1; [0] unused
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  for (const TextLine& t : kTrailingLines) lines[t.line] = s.*t.field;
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { lines[n.line] = NumberLineText(door, kDropCallInfo, n.line, field); }, n.field);
  lines[2] = CodeOfSpeed(s.BaudRate);
  lines[5] = Decimal(s.TimeLeft);
  lines[9] = Decimal(s.MinutesUsed);
  lines[kNodeLine] = NumberLineText(door, kDropCallInfo, kNodeLine, &DoorState::Node);

  lines.erase(lines.begin());
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
