// Leaving the door: the farewell, the drop file written back, the optional
// hang-up, and the end of the program with its exit code.
#pragma once

#include <string_view>

#include "base/door.h"

namespace vestibar {

// choice (compared in upper case): "Y" farewell, "G" goodbye (hang up, exit
// code 1 or 62), anything else quietly. Ends the program by throwing
// ProgramEnd; main() turns it into the exit code.
[[noreturn]] void DoorExit(Door& door, std::string_view choice);
// From now on the program ends with `code`, whatever else it would end with.
void SetExitCode(Door& door, int code);

}  // namespace vestibar
