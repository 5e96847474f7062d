// Opening the caller's line, shared by the door's start-up and by the time
// watch, which closes and re-opens the line after a minute without a key.
#pragma once

#include "base/door.h"

namespace vestibar {

// Opens the caller's line on ComPort, making the link first when the door
// has none. In FOSSIL mode a driver that does not answer 0x1954 ends the
// door with the "Fossil driver not initialized!" message. Returns true with
// the carrier-loss event armed when the line is open, false when there is no
// such line (which the caller treats as a carrier that is not there).
bool OpenCallerLink(Door& door);

}  // namespace vestibar
