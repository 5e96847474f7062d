#include "dropfiles/sfdoors.h"

#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "base/door_clock.h"
#include "door/files.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

constexpr int kSfDoorsMaxLines = 33;
// The line number the error log shows when SFDOORS.DAT is missing.
constexpr int kSfDoorsCheckLine = 120;

// The lines of SFDOORS.DAT that go to and from one field unchanged. Lines
// with their own rules (5, 7, 10, 15, 21, 33) are handled apart. Reading and
// writing both walk these tables, so a line cannot be read into one field
// and written from another.
struct TextLine {
  int line;
  std::string DoorState::*field;
};
constexpr TextLine kTextLines[] = {
    {2, &DoorState::UserName},       {3, &DoorState::DoorSysLine14},
    {4, &DoorState::FirstName},      {9, &DoorState::SfDoorsLine9},
    {17, &DoorState::SfDoorsLine17}, {18, &DoorState::SfDoorsLine18},
    {19, &DoorState::SfDoorsLine19}, {20, &DoorState::SfDoorsLine20},
    {22, &DoorState::SfDoorsLine22}, {23, &DoorState::SfDoorsLine23},
    {31, &DoorState::DoorSysLine12}, {32, &DoorState::DoorSysLine11},
};

// A number read into an INTEGER or LONG field and written back in decimal.
struct NumberLine {
  int line;
  std::variant<Integer DoorState::*, Long DoorState::*> field;
};
const NumberLine kNumberLines[] = {
    {1, &DoorState::UserRecord},     {6, &DoorState::ComPort},
    {8, &DoorState::SfDoorsLine8},   {11, &DoorState::SecurityLevel},
    {12, &DoorState::Uploads},       {13, &DoorState::Downloads},
    {14, &DoorState::SfDoorsLine14}, {15, &DoorState::SfDoorsLine15},
    {16, &DoorState::SfDoorsLine16}, {24, &DoorState::Node},
    {25, &DoorState::SfDoorsLine25}, {26, &DoorState::DoorSysLine47},
    {27, &DoorState::DoorSysLine31}, {28, &DoorState::DoorSysLine30},
    {29, &DoorState::DoorSysLine48}, {30, &DoorState::DoorSysLine49},
};

// Seconds after midnight as the BBS's own clock text: hours and minutes
// without leading zeros, so 32700 reads 9:5.
std::string LogonTimeOfSeconds(Long seconds) {
  return Decimal(seconds / 3600) + ":" + Decimal(seconds % 3600 / 60);
}

// What the door knows before the file is opened: SFDOORS.DAT gives neither
// the date nor the number of calls, and its logon time only for show.
void SetStartValues(Door& door) {
  DoorState& s = door.state;
  s.DisplayOn = kOn;
  const std::string date = DateText(door);  // MM-DD-YYYY
  s.UserDate = date.substr(0, 6) + date.substr(8, 2);
  s.LogonTime = TimeText(door).substr(0, 5);
  s.LogonMinute = MinuteOfText(s.LogonTime);
  s.TimesOn = 1;
}

}  // namespace

void ReadSfDoors(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropSfDoors;
  SetStartValues(door);
  const DropLines lines = ReadDropLines(door, s.DropPath, kSfDoorsMaxLines, kSfDoorsCheckLine);

  for (const TextLine& t : kTextLines) s.*t.field = lines.Line(t.line);
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { ReadNumberLine(door, kDropSfDoors, lines, n.line, field); }, n.field);

  // A speed of 0 is the BBS's way of saying the caller sits at the console.
  s.BaudRate = ParseNumber(lines.Line(5)) != 0 ? lines.Line(5) : "LOCAL";
  // The allowance only feeds the time bookkeeping; line 7 is written from
  // what is left, so an oversized value needs no memo.
  s.TimeAllowed = ToInteger(ParseNumber(lines.Line(7)));
  s.SfDoorsLine10 = lines.Line(10);
  if (Upper(s.SfDoorsLine10) == "TRUE") {
    s.AnsiOk = kOn;
    s.Graphics = kOn;
  }
  // Shown on the status line only: the time counting keeps the clock's minute.
  s.LogonTime = LogonTimeOfSeconds(s.SfDoorsLine15);
  s.ErrorCorrected = Upper(lines.Line(21)) == "TRUE" ? kYes : 0;
  if (!lines.Line(33).empty()) s.DorInfoLine13 = lines.Line(33);
}

void WriteSfDoors(Door& door) {
  const DoorState& s = door.state;
  std::vector<std::string> lines(kSfDoorsMaxLines + 1);  // numbered from 1; [0] unused
  for (const TextLine& t : kTextLines) lines[t.line] = s.*t.field;
  for (const NumberLine& n : kNumberLines)
    std::visit([&](auto field) { lines[n.line] = NumberLineText(door, kDropSfDoors, n.line, field); }, n.field);
  lines[5] = s.BaudRate == "LOCAL" ? "0" : s.BaudRate;
  lines[7] = Decimal(s.TimeLeft);
  lines[10] = s.SfDoorsLine10;
  lines[21] = s.ErrorCorrected == kYes ? "TRUE" : "FALSE";
  lines[33] = s.DorInfoLine13;

  lines.erase(lines.begin());
  if (s.DorInfoLine13.empty()) lines.pop_back();
  WriteDropLines(FindIgnoringCase(s.DropPath), lines);
}

}  // namespace vestibar
