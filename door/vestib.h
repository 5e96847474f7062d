// The door's start-up: the command line, the configuration file, the drop
// file and the caller's line.
#pragma once

#include <string>
#include <string_view>

#include "base/door.h"

namespace vestibar {

// Starts the door from door.arguments, the configuration file and the drop
// file: fills the state, draws the status line and opens the caller's line.
// Ends the program itself when it cannot go on.
void DoorStart(Door& door);
// Asks the caller's terminal for its cursor position; an answer means ANSI.
// Ends as soon as the report is in, after 2 s at most. Then settles the
// caller's character set (VESTIBAR_CHARSET, or measured when auto).
void DetectAnsi(Door& door);
// The next line of the configuration file; past its end a run-time error.
std::string ReadConfigLine(Door& door, int error_line);
// The drop file's path as the configuration's first line gives it: blanks
// trimmed and the BBS's node variables (%PCBNODE% ...) filled in.
std::string DropPathOfConfigLine(std::string_view line);
// True when `word` (any case) stands on the command line as a word of its
// own, after the configuration file's name.
bool HasCommandWord(const Door& door, std::string_view word);
void DosVersion(int& major, int& minor);

}  // namespace vestibar
