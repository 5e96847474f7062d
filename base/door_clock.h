// The clock as the door reads it, and waiting whole seconds: the status
// line, the error trap, the drop files and the time watch all go by these.
#pragma once

#include <string>

#include "base/door.h"

namespace vestibar {

// Seconds since midnight, 0 to 86399.
Long SecondsOfDay(Door& door);
// Minutes since midnight, 0 to 1439.
Integer MinuteOfDay(Door& door);
// The clock texts the door writes into its files and status line.
std::string DateText(Door& door);  // MM-DD-YYYY
std::string TimeText(Door& door);  // HH:MM:SS
// Waits n seconds with nothing else running (no keys, no carrier check),
// but stops within a second once the door is told to end (EndSignalled).
// The sysop's screen is brought up to date first, so a message stays
// readable for the whole wait.
void WaitSeconds(Door& door, int seconds);

}  // namespace vestibar
