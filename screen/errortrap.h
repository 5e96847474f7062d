// The end of every failure path: the "ERROR!" screen on the sysop's side, one
// line in VESTIB.ERR and the end of the program. The drop file is not
// written back. Every failure is also told in words, with the file or line,
// the step and the system's reason, in VESTIB.ERR and the system's log.
#pragma once

#include <string>
#include <string_view>

#include "base/door.h"
#include "base/door_error.h"

namespace vestibar {

// The text the error screen shows for a run-time error number.
const char* ErrorMessage(int err);

// A run-time error in words: the error's reason when it gives one, else
// what failed and the system's reason ("cannot open /bbs/DOOR.SYS: No such
// file or directory").
std::string CauseOf(const DoorError& error);

// `cause` says in words why the door cannot go on; it is shown under the
// message and logged after the error line (the error's message when empty).
[[noreturn]] void ErrorTrap(Door& door, int err, int line, std::string_view cause = {});
// Ends the door on a failure that has told the sysop on its own screen and
// is no run-time error (no configuration named, a drop file of no known
// kind): `cause` is logged, and the program ends with exit code 0 unless one
// was chosen.
[[noreturn]] void EndOnFailure(Door& door, std::string_view cause);
// Logs `cause` for a failure that ends the door another way (through
// DoorExit).
void LogFailure(Door& door, std::string_view cause);

}  // namespace vestibar
