#include "screen/statusline.h"

#include <algorithm>
#include <string>

#include "base/door_clock.h"

namespace vestibar {

namespace {

constexpr std::uint8_t kBar = 0x70;        // black on white
constexpr std::uint8_t kNodeAttr = 0x4E;   // yellow on red
constexpr std::uint8_t kExitFlag = 0xF0;   // blinking black on white

// Writes text straight into cells from (row, col) on, clipped at column 80.
// Returns the column after the text.
int PutText(LocalScreen& screen, int row, int col, std::string_view text, std::uint8_t attr) {
  for (unsigned char ch : text) {
    if (col >= 1) screen.Put(row, col, Cell{ch, attr});
    ++col;
  }
  return col;
}

// A number right-aligned to end at column 73: four places from column 70
// above 999, else three from column 71.
void PutMinutes(LocalScreen& screen, int row, int minutes) {
  std::string digits = std::to_string(minutes);
  std::size_t width = minutes > 999 ? 4 : 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  PutText(screen, row, minutes > 999 ? 70 : 71, digits, kBar);
}

// "Times On=" count: digits with a comma before the last three above 999;
// up to 9 as a number with a blank on each side.
std::string TimesOnText(int times) {
  if (times <= 9) return " " + std::to_string(times) + " ";
  std::string digits = std::to_string(times);
  if (times > 999) digits.insert(digits.size() - 3, ",");
  return digits;
}

std::string NodeText(Integer node) {
  return std::to_string(node) + (node < 10 ? " " : "");
}

void BlankStatusRows(LocalScreen& screen) {
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= LocalScreen::kCols; ++col) screen.Put(row, col, Cell{' ', kBar});
}

// Leaves the status rows: window back to the text area, cursor where the
// door believes it is.
void BackToTextArea(Door& door) {
  LocalScreen& screen = door.screen;
  screen.SetWindow(1, LocalScreen::kTextRows);
  screen.SetAttr(0x0F);
  screen.MoveCursor(door.state.CursorRow, door.state.CursorCol);
  screen.ShowCursor(true);
}

void DrawStatusRows(Door& door) {
  DoorState& s = door.state;
  LocalScreen& screen = door.screen;
  screen.ShowCursor(false);
  screen.SetWindow(1, LocalScreen::kRows);
  s.HelpShown = 0;
  BlankStatusRows(screen);

  int col = PutText(screen, 24, 1, NodeText(s.Node), kNodeAttr);
  std::string who = "(" + s.BaudRate;
  if (s.Local == 0 && s.ErrorCorrected != 0) who += "E";
  who += ") " + s.UserName;
  col = PutText(screen, 24, col, who, kBar);

  const std::string title = s.DoorName + s.DoorVersion;
  int title_col = (79 - static_cast<int>(title.size())) / 2;
  if (col > title_col) title_col = col + 2;
  PutText(screen, 24, title_col, title, kBar);

  PutMinutes(screen, 24, s.MinutesUsed);
  if (s.DropType == kDropPcbSys || s.DropType == kDropUsersSys)
    PutText(screen, 24, 74, s.PcbExitFlag.empty() ? " " : s.PcbExitFlag.substr(0, 1), kExitFlag);
  PutText(screen, 24, 75, s.LogonTime.substr(0, 5), kBar);

  PutText(screen, 25, 1, s.AnsiOk == kOn ? "G" : "A", kBar);
  PutText(screen, 25, 3, "(" + s.UserDate + ")  ", kBar);
  PutText(screen, 25, 15, "Sec(0)=" + std::to_string(s.SecurityLevel), kBar);
  col = PutText(screen, 25, 27, "Times On=" + TimesOnText(s.TimesOn), kBar);
  PutText(screen, 25, col,
          "  Up:Dn=" + std::to_string(s.Uploads) + ":" + std::to_string(s.Downloads), kBar);
  PutText(screen, 25, 60, "HOME=Help", kBar);
  PutMinutes(screen, 25, s.TimeLeft);
  PutText(screen, 25, 75, TimeText(door).substr(0, 5), kBar);

  BackToTextArea(door);
}

void DrawKeyLegend(Door& door) {
  DoorState& s = door.state;
  LocalScreen& screen = door.screen;
  screen.SetWindow(1, LocalScreen::kRows);
  screen.ShowCursor(false);
  BlankStatusRows(screen);
  int col = PutText(screen, 24, 1, NodeText(s.Node), kNodeAttr);
  const bool pcboard = s.DropType == kDropPcbSys || s.DropType == kDropUsersSys;
  const std::string legend =
      pcboard ? "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
                "\x1b = Level-"
              : " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
                "\x1b = Subtract Level ";
  PutText(screen, 24, col, legend, kBar);
  PutText(screen, 25, 1,
          "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat",
          kBar);
  auto yes_no = [](Integer flag) { return flag == kOn ? "Y" : "N"; };
  PutText(screen, 25, 12, yes_no(s.PrintToggle), kBar);
  PutText(screen, 25, 24, yes_no(s.PageToggle), kBar);
  PutText(screen, 25, 47, yes_no(s.AlarmToggle), kBar);
  BackToTextArea(door);
}

}  // namespace

void UpdateTimeFields(Door& door) {
  DoorState& s = door.state;
  int now = MinuteOfDay(door);
  if (now < s.DoorStartMinute) now += 1440;
  const int in_door = now - s.DoorStartMinute;
  int used = now - s.LogonMinute;
  if (used < 0) used += 1440;
  const int left = s.TimeAllowed - s.TimeAdjust - in_door;
  s.MinutesInDoor = static_cast<Integer>(std::clamp(in_door, -32768, 32767));
  s.MinutesUsed = static_cast<Integer>(std::clamp(used, -32768, 32767));
  s.TimeLeft = static_cast<Integer>(std::clamp(left, 0, 32767));
}

void StatusLine(Door& door) {
  UpdateTimeFields(door);
  if (door.state.DisplayOn == kOn) DrawStatusRows(door);
}

void KeyHelp(Door& door) {
  DoorState& s = door.state;
  if (s.HelpShown == 0) {
    s.HelpShown = 1;
    if (s.DisplayOn == kOn) DrawKeyLegend(door);
  } else if (s.HelpShown == 1) {
    s.HelpShown = 0;
    if (s.DisplayOn == kOn) StatusLine(door);
  }
}

}  // namespace vestibar
