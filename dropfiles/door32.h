// DOOR32.SYS: the drop file of today's BBSes. Eleven lines; the first two
// name the caller's line (comm type and handle). Never written back.
#pragma once

#include "base/door.h"

namespace vestibar {

inline constexpr int kDoor32CheckLine = 35;

// Reads the caller and chooses the caller's line from comm type and handle:
// 2 with a handle above 0 is that socket with the telnet filter, 1 that tty
// descriptor, 0 (or 2 with a handle of 0 or below) the stdio link.
void ReadDoor32(Door& door);

}  // namespace vestibar
