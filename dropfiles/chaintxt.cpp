#include "dropfiles/chaintxt.h"

#include <string>

#include "dropfiles/dropfile.h"

namespace vestibar {
namespace {

// Line 30 and beyond hold nothing the door uses.
constexpr int kChainTxtMaxLines = 29;
constexpr int kChainTxtCheckLine = 130;

// A line as a number rounded into a LONG.
Long LongOfLine(const DropLines& lines, int line) { return ToLong(ParseNumber(lines.Line(line))); }

}  // namespace

// The file gives no logon time: LogonTime stays empty, so the minutes used
// count from midnight. The time left does not depend on it (it counts from
// the door's start), and line 25's seconds on line are no logon time either.
void ReadChainTxt(Door& door) {
  DoorState& s = door.state;
  s.DropType = kDropChainTxt;
  const DropLines lines = ReadDropLines(door, s.DropPath, kChainTxtMaxLines, kChainTxtCheckLine);

  s.UserName = lines.Line(3);
  s.UserDate = lines.Line(8);
  s.SecurityLevel = LongOfLine(lines, 11);
  if (lines.Line(14).find('1') != std::string::npos) s.Graphics = kOn;
  // Seconds left; whole minutes, cut towards zero.
  const Long minutes = LongOfLine(lines, 16) / 60;
  s.TimeAllowed = ToInteger(static_cast<double>(minutes));
  s.BaudLine = lines.Line(20);
  // WWIV writes "KB" for a caller at the keyboard.
  s.BaudRate = s.BaudLine.find("KB") != std::string::npos ? "LOCAL" : s.BaudLine;
  s.ComPort = ToInteger(ParseNumber(lines.Line(21)));
  s.Uploads = LongOfLine(lines, 27);
  s.Downloads = LongOfLine(lines, 29);

  s.DisplayOn = kOn;
  s.Node = 1;
}

}  // namespace vestibar
