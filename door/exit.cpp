#include "door/exit.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "base/door_clock.h"
#include "base/door_error.h"
#include "base/log_file.h"
#include "door/text.h"
#include "door/vestib.h"
#include "dropfiles/putsys.h"
#include "screen/bigletters.h"
#include "screen/display.h"

namespace vestibar {

namespace {

// Indent that centres a width text for a caller without ANSI: half of what
// is left of 80 columns, an exact half going to the even neighbour.
int FarewellIndent(std::string width_text) {
  if (width_text.size() > 78) width_text.resize(78);
  return static_cast<int>(std::nearbyint((80.0 - static_cast<double>(width_text.size())) / 2.0));
}

// One farewell line: centred for an ANSI caller, indented for the others.
void FarewellLine(Door& door, const std::string& markup_text, const std::string& width_text,
                  int fg, int newline) {
  if (door.state.AnsiOk == kOn) {
    Display(door, markup_text, {.fg = fg, .newline = newline, .centre = 1, .markup = 1});
  } else {
    std::string indent(static_cast<std::size_t>(FarewellIndent(width_text)), ' ');
    Display(door, indent + markup_text, {.fg = fg, .newline = newline, .markup = 1});
  }
}

void SayFarewell(Door& door) {
  DoorState& s = door.state;
  NewLines(door, 1);
  FarewellLine(door, "Thank you for using ^" + s.DoorName + "^",
               "Thank YOU FOR USING " + s.DoorName, 14, 1);
  NewLines(door, 1);
  const std::string bbs = StripSpaces(s.BbsName);
  FarewellLine(door, "Please wait while |" + bbs + "| reloads.",
               "PLEASE WAIT WHILE " + bbs + " RELOADS.", 11, 0);
  Display(door, " ", {.fg = 15, .newline = 1});
}

// No writer for the drop-file kind: the sysop sees it on the local screen.
void ShowWriteError(Door& door) {
  if (door.console) door.console->Beep();
  door.screen.ClearWindow();
  BigLetters(door, "ERROR!", "#", 8, 20, 207);
  door.screen.MoveCursor(20, 20);
  door.screen.SetAttr(0x0F);
  door.screen.Write("Error writing System File!!");
  WaitSeconds(door, 4);
}

// The goodbye: minutes used, thanks, and the modem hung up.
void SayGoodbyeAndHangUp(Door& door) {
  DoorState& s = door.state;
  SetExitCode(door, (s.DropType == kDropCallInfo || s.DropType == kDropUserInfo) ? 1 : 62);
  NewLines(door, 1);
  Display(door, "Minutes Used: " + std::to_string(s.MinutesUsed), {.fg = 11, .newline = 1});
  NewLines(door, 1);
  Display(door, "Thanks for calling, " + s.FirstName + "!", {.fg = 10, .newline = 1});
  if (s.Local == 0 && door.link) {
    door.carrier_event_armed = false;
    WaitSeconds(door, 2);
    door.link->LinkSetDtr(0);
    WaitSeconds(door, 2);
    door.link->LinkSetDtr(1);
    WaitSeconds(door, 2);
    // The hang-up command is for a modem; on a line without one the
    // caller would only see it on screen.
    if (door.link->LinkHasModem()) {
      door.link->LinkSend("ATH1" + s.CrLf);
      WaitSeconds(door, 2);
    }
  }
}

// The application's scratch files go on every way out, so that none is left
// for the next caller. One that will not go is noted and the exit goes on:
// the write-back matters more.
void RemoveScratchFiles(Door& door) {
  for (const std::string& name : door.remove_at_exit) {
    if (unlink(name.c_str()) == 0 || errno == ENOENT) continue;
    const int err = errno;
    AppendErrorLog("Vestibar: cannot remove " + name + " (" + std::strerror(err) + ") ON " +
                   DateText(door) + " AT " + TimeText(door) + "\r\n");
  }
}

}  // namespace

void SetExitCode(Door& door, int code) { door.exit_code = code & 0xFF; }

void DoorExit(Door& door, std::string_view choice_text) {
  DoorState& s = door.state;
  const std::string choice = Upper(std::string(choice_text));
  door.config.Close();
  RemoveScratchFiles(door);
  if (HasCommandWord(door, "LOCAL")) {
    door.screen.SetAttr(0x07);
    door.screen.Write("\r\nReturning you to DOS\r\n");
  } else {
    if (choice == "Y") SayFarewell(door);
    if (choice == "G") s.GoodbyeExit = 1;
    if (s.DropType == kDropUserInfo && s.GoodbyeExit == 1) s.UserInfoLine16 = "Y";
    if (!WriteDropFile(door)) ShowWriteError(door);
  }
  if (s.GoodbyeExit == 1) SayGoodbyeAndHangUp(door);
  if (door.pending_error != 0)
    AppendErrorLog("Vestibar: ERROR # " + LogNumber(door.pending_error) + " AT LINE " +
                   LogNumber(door.pending_error_line) + " ON " + DateText(door) + " AT " +
                   TimeText(door) + "\r\n");
  if (s.Local == 0 && door.link) {
    door.carrier_event_armed = false;
    FlushCaller(door);
    door.link->LinkClose();
  }
  PresentLocal(door);
  throw ProgramEnd{door.exit_code.value_or(0)};
}

}  // namespace vestibar
