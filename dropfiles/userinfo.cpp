#include "dropfiles/userinfo.h"

#include <string>
#include <variant>
#include <vector>

#include "door/text.h"
#include "door/files.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kUserInfoMaxLines = 19;
// The line number the error log shows when USERINFO.DAT is missing.
constexpr int kUserInfoCheckLine = 75;

// The lines of USERINFO.DAT that go to and from one field unchanged. Lines
// with their own rules (5, 6, 8, 19) are handled apart. Reading and writing
// both walk these tables, so a line cannot be read into one field and
// written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {1, &DoorState::UserName},        {2, &DoorState::BaudRate},
    {3, &DoorState::CallInfoLine27},  {4, &DoorState::DoorSysLine39},
    {7, &DoorState::CallInfoLine10},  {9, &DoorState::UserInfoLine9},
    {12, &DoorState::UserInfoLine12}, {14, &DoorState::CallInfoLine36},
    {15, &DoorState::DoorSysLine36},  {16, &DoorState::UserInfoLine16},
};

// A number read into an INTEGER or LONG field and written back in decimal.
struct NumberLine {
  int line;
  std::variant<Integer DoorState::*, Long DoorState::*> field;
};
const NumberLine kNumberLines[] = {
    {10, &DoorState::UserInfoLine10}, {11, &DoorState::UserInfoLine11},
    {13, &DoorState::UserInfoLine13}, {17, &DoorState::UserInfoLine17},
    {18, &DoorState::UserInfoLine18},
};

}  // namespace

// DOOR.SYS of the same directory has been read already; every field this
// file gives too is taken from here instead.
void ReadUserInfo(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropUserInfo;
  const DropLines lines = ReadDropLines(door, s.DropPath, kUserInfoMaxLines, kUserInfoCheckLine);

  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { ReadNumberLine(door, kDropUserInfo, lines, n.line, field); }, n.field);

  s.ErrorCorrected = lines.Line(5) == "Y" ? kYes : 0;
  // Line 6 starts with the logon time and may go on with more.
  s.CallInfoLine11 = lines.Line(6);
  s.LogonTime = StripSpaces(s.CallInfoLine11.substr(0, 5));
  s.LogonMinute = MinuteOfText(s.LogonTime);
  // Line 8 is written from what is left, so an oversized value needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(8)));
  s.DoorSysLine43 = lines.Line(19);
}

void WriteUserInfo(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kUserInfoMaxLines + 1);  // numbered from 1; [0] unused
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { lines[n.line] = NumberLineText(door, kDropUserInfo, n.line, field); }, n.field);
  // One character built as such: GCC 12 misreads a literal assigned here as
  // an overlapping copy (-Wrestrict).
  lines[5] = std::string(1, s.ErrorCorrected == kYes ? 'Y' : 'N');
  lines[6] = s.CallInfoLine11;
  lines[8] = Decimal(s.TimeLeft);
  lines[19] = StripSpaces(s.DoorSysLine43);

  lines.erase(lines.begin());
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
