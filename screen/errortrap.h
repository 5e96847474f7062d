// The end of every failure path: the "ERROR!" screen on the sysop's side, one
// line in VESTIB.ERR, and the end of the program. The drop file is not
// written back and the caller is told nothing.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"

namespace vestibar {

inline constexpr const char* kErrorLogName = "VESTIB.ERR";

// The text the error screen shows for a run-time error number.
const char* ErrorMessage(int err);
// " 53 " / "-7 ": a number as the log writes it.
std::string LogNumber(int n);
// Appends one line to VESTIB.ERR in the current directory; a log that
// cannot be written is given up silently, the door is ending anyway.
void AppendErrorLog(const std::string& line);

// `reason`, when given, tells the sysop why the door refuses to go on: it is
// shown under the message and logged on its own line after the error line.
[[noreturn]] void ErrorTrap(Door& door, int err, int line, std::string_view reason = {});

}  // namespace vestibar
