// Quillmere's start-up, title screen and main menu.
#include <cctype>
#include <cerrno>
#include <string>

#include "app/quillmere.h"
#include "app/targets.h"
#include "base/door_error.h"
#include "door/exit.h"
#include "door/files.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/vestib.h"
#include "dropfiles/getsys.h"
#include "screen/attributes.h"
#include "screen/bigletters.h"
#include "screen/boxit.h"
#include "screen/clearing.h"
#include "screen/display.h"

namespace quillmere {

using namespace vestibar;

namespace {

constexpr int kAppConfigLine = 100;  // where the log says a short configuration failed

// A door started with LOCAL leaves the configuration file closed; the sysop
// testing at the console still wants the board's files, so open it here and
// step over the door kit's own lines.
void OpenConfigForLocalRun(Door& door) {
  if (door.config.IsOpen()) return;
  if (door.state.CommandLine.empty()) throw DoorError(kErrFileNotFound, kAppConfigLine, "no configuration file was named");
  if (!door.config.Open(door.state.CommandLine))
    throw SystemError(errno, kAppConfigLine, "cannot open the configuration file " + door.state.CommandLine);
  const std::string drop_path = DropPathOfConfigLine(ReadConfigLine(door, kAppConfigLine));
  for (int line = 2; line <= 4; ++line) ReadConfigLine(door, kAppConfigLine);
  if (DropKindOfPath(drop_path) == kDropGtUser)
    for (int line = 5; line <= 6 && !door.config.AtEnd(); ++line) ReadConfigLine(door, kAppConfigLine);
}

}  // namespace

AppConfig ReadAppConfig(Door& door) {
  OpenConfigForLocalRun(door);
  AppConfig config;
  ReadConfigLine(door, kAppConfigLine);  // kept for older configurations, not used
  config.MainNewsFile = ReadConfigLine(door, kAppConfigLine);
  config.SecurityFile = ReadConfigLine(door, kAppConfigLine);
  config.News1Title = ReadConfigLine(door, kAppConfigLine);
  config.News1File = ReadConfigLine(door, kAppConfigLine);
  config.News2Title = ReadConfigLine(door, kAppConfigLine);
  config.News2File = ReadConfigLine(door, kAppConfigLine);
  return config;
}

namespace {

// The choice typed at the menu prompt, upper-cased.
std::string Choice(const Door& door) {
  std::string choice = door.state.InputLine;
  for (char& c : choice) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return choice;
}

// The exit choice; the door's exit removes the entry files.
[[noreturn]] void LeaveMenu(Door& door) {
  DoorCls(door, 0);
  DoorExit(door, "Y");
}

// The title screen's big letters and credits.
void DrawTitle(Door& door) {
  // The screen reaches the caller in one send rather than one per piece.
  const CallerGather gather(door);
  DoorCls(door, 0);
  const std::string title = door.state.DoorName;
  static constexpr int kCycle[] = {14, 13, 12, 11, 10, 9};
  const bool colour = door.state.Graphics != 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const int fg = colour ? kCycle[i % 6] : 7;
    BigLetters(door, title.substr(i, 1), "", 0, 5 + 8 * static_cast<int>(i), PackAttr(fg, 0));
  }
  BigLetters(door, door.state.DoorVersion, "", 15, 27, PackAttr(colour ? 9 : 7, 0));

  Display(door, "Written by", {.fg = 6, .row = 17, .col = 10});
  Display(door, "{T{|h|^e^ ~Q~`u`@i@{l{|l|^m^~e~`r`@e@ {T{|e|^a^~m~",
          {.fg = 15, .row = 19, .col = 6, .markup = 1});
  Display(door, "Support board:", {.fg = 2, .row = 15, .col = 55});
  Display(door, "The Inkwell BBS", {.fg = 6, .row = 17, .col = 56});
  Display(door, "555-0193", {.fg = 12, .row = 19, .col = 59});
  Display(door, "33600 8N1", {.fg = 3, .row = 21, .col = 58});
}

}  // namespace

void DrawMenu(Door& door, const AppConfig& config) {
  // The screen reaches the caller in one send rather than one per piece.
  const CallerGather gather(door);
  DoorCls(door, 7);
  const struct {
    int top, left, bottom, right;
    const std::string& title;
  } boxes[] = {{2, 3, 9, 37, kMainNewsTitle}, {2, 42, 9, 76, kSecurityTitle},
               {12, 3, 19, 37, config.News1Title}, {12, 42, 19, 76, config.News2Title}};
  for (const auto& b : boxes)
    BoxIt(door, {.top = b.top, .left = b.left, .bottom = b.bottom, .right = b.right, .style = 2,
                 .border_fg = 12, .border_bg = 15, .fill_fg = 4, .fill_bg = 15, .fill_char = ' ',
                 .shadow = 1, .title = b.title, .title_fg = 14, .title_bg = 4});
  const struct {
    int row, col;
    std::string text;
  } lines[] = {{4, 5, "^(^@1@^)^ View Main Board News"},
               {5, 5, "^(^@2@^)^ Add to the Main Board News"},
               {6, 5, "^(^@3@^)^ Delete the Main Board News"},
               {4, 44, "^(^@4@^)^ View a Security screen"},
               {5, 44, "^(^@5@^)^ Add to a Security screen"},
               {6, 44, "^(^@6@^)^ Delete a Security screen"},
               {14, 5, "^(^@A@^)^ View " + config.News1Title},
               {15, 5, "^(^@B@^)^ Add to " + config.News1Title},
               {16, 5, "^(^@C@^)^ Delete " + config.News1Title},
               {14, 44, "^(^@D@^)^ View " + config.News2Title},
               {15, 44, "^(^@E@^)^ Add to " + config.News2Title},
               {16, 44, "^(^@F@^)^ Delete " + config.News2Title}};
  for (const auto& l : lines) Display(door, l.text, {.fg = 14, .row = l.row, .col = l.col, .markup = 1});
  Display(door, door.state.DoorName, {.fg = 14, .bg = 7, .row = 22, .col = 5});
  Display(door, door.state.DoorVersion, {.fg = 14, .bg = 7, .row = 22, .col = 20});
}

void TitleScreen(Door& door) {
  DrawTitle(door);
  PressEnter(door);
}

void MainMenu(Door& door, const AppConfig& config) {
  const Targets targets = TargetsOf(config);
  // Every way out, not only the exit choice, takes the entry files along;
  // one left by a door that was killed goes with the next exit.
  for (const Target& target : targets) door.remove_at_exit.emplace_back(target.entry_file);
  for (;;) {
    DrawMenu(door, config);
    // No time limit of its own: an idle caller waits at this prompt, with
    // nothing re-sent, until the keyboard time-out ends the call.
    DoorInput(door, {.max_length = 1, .time_limit = 0, .echo_fg = 14, .echo_bg = 7, .auto_return = 0,
                     .prompt = "Your Choice ? ({X{) = {exit{ ", .prompt_fg = 0, .prompt_bg = 7,
                     .prompt_row = 22, .prompt_col = 30, .echo = 1});
    const std::string choice = Choice(door);
    if (choice == "X") LeaveMenu(door);
    if (const Target* target = FindTarget(targets, choice)) RunTargetChoice(door, *target, choice);
  }
}

void QuillmereMain(Door& door) {
  DoorState& s = door.state;
  s.DoorName = "Quillmere";
  s.DoorVersion = "1.2";
  s.DoorFileName = "QUILLM";
  s.IdleSeconds = 240;
  DoorStart(door);
  const AppConfig config = ReadAppConfig(door);
  DetectAnsi(door);
  door.started = true;
  TitleScreen(door);
  MainMenu(door, config);
}

}  // namespace quillmere
