#include "dropfiles/gtuser.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "door/text.h"
#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

// The line number the error log shows when GTUSER.BBS is missing.
constexpr int kGtUserCheckLine = 45;
// Where an empty file fails (nothing to read) and where a line with too
// few fields fails (a field would have a negative length).
constexpr int kGtUserReadLine = 46;
constexpr int kGtUserFieldLine = 47;

// Positions (0-based) of the nine spaces that separate the fields of the
// line: the level and first name meet at spaces[0], the time limits sit
// between spaces[6], [7] and [8]. The line is read as:
//   level first last (unused) speed terminal date limitA limitB ... HH:MM
using SpacePositions = std::array<std::size_t, 9>;

// The level character: 62 minus its place in 0-9, A-Z, a-z ("0" is 62,
// "z" is 1); anything else is 63.
Long LevelOfCharacter(char c) {
  if (c >= '0' && c <= '9') return 110 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= 'a' && c <= 'z') return 123 - c;
  return 63;
}

// Finds the nine spaces. The seventh is looked for from two characters past
// the sixth, so a one-character terminal field followed by an empty one is
// not cut short. A line with fewer is a run-time error: its last field
// would have no end.
SpacePositions FindSpaces(const std::string& line) {
  SpacePositions at{};
  std::size_t from = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    at[i] = line.find(' ', from);
    if (at[i] == std::string::npos)
      throw DoorError(kErrIllegalFunctionCall, kGtUserFieldLine, "GTUSER.BBS has too few fields");
    from = at[i] + (i == 5 ? 2 : 1);
  }
  return at;
}

// The text between two spaces, stripped of spaces.
std::string Field(const std::string& line, std::size_t from_space, std::size_t to_space) {
  return StripSpaces(line.substr(from_space, to_space - from_space));
}

// The speed field: "port speed,caller speed" or the caller's speed alone;
// "LOCAL" anywhere in it is the console.
void ReadSpeed(DoorState& s, const std::string& speed) {
  const auto comma = speed.find(',');
  if (comma != std::string::npos) {
    const std::string before = speed.substr(0, comma);
    const std::string after = speed.substr(comma + 1);
    s.PortSpeed = before.substr(std::min(before.find_first_not_of(' '), before.size()));
    s.BaudRate = after.substr(0, after.find_last_not_of(' ') + 1);
  } else {
    s.BaudRate = speed;
  }
  if (speed.find("LOCAL") != std::string::npos) s.BaudRate = "LOCAL";
}

// The smaller of the two limits less the minutes since logon, over
// midnight as the time bookkeeping counts it.
Integer TimeAllowedOf(Door& door, const std::string& limit_a, const std::string& limit_b) {
  const int a = ToInteger(ParseNumber(limit_a));
  const int b = ToInteger(ParseNumber(limit_b));
  int since_logon = MinuteOfDay(door) - door.state.LogonMinute;
  if (since_logon < 0) since_logon += 1440;
  return ToInteger(static_cast<double>(std::min(a, b) - since_logon));
}

}  // namespace

void ReadGtUser(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropGtUser;
  const DropLines lines = ReadDropLines(door, s.DropPath, 1, kGtUserCheckLine);
  if (lines.Count() == 0) throw DoorError(kErrInputPastEnd, kGtUserReadLine, "GTUSER.BBS is empty");
  const std::string& line = lines.Line(1);

  s.SecurityLevel = LevelOfCharacter(line.empty() ? '\0' : line[0]);
  const SpacePositions at = FindSpaces(line);
  s.FirstName = Field(line, at[0], at[1]);
  s.LastName = Field(line, at[1], at[2]);
  if (s.LastName == ";") s.LastName = " ";
  s.UserName = s.FirstName + " " + s.LastName;
  ReadSpeed(s, Field(line, at[3], at[4]));
  s.Graphics = Field(line, at[4], at[5]) == "ANSI" ? kOn : 0;
  s.UserDate = Field(line, at[5], at[6]);
  s.LogonTime = line.substr(line.size() - std::min<std::size_t>(line.size(), 5));
  s.LogonMinute = MinuteOfText(s.LogonTime);
  s.TimeAllowed = TimeAllowedOf(door, Field(line, at[6], at[7]), Field(line, at[7], at[8]));
  s.DisplayOn = kOn;
}

}  // namespace vestibar
