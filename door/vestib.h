// Shared routines of the door core: the clock as the door reads it, and
// waiting whole seconds.
#pragma once

#include <string>

#include "door/door.h"

namespace vestibar {

// Seconds since midnight, 0 to 86399.
Long SecondsOfDay(Door& door);
// Minutes since midnight, 0 to 1439.
Integer MinuteOfDay(Door& door);
// The clock texts the door writes into its files and status line.
std::string DateText(Door& door);  // MM-DD-YYYY
std::string TimeText(Door& door);  // HH:MM:SS
// Waits n seconds with nothing else running (no keys, no carrier check).
// The sysop's screen is brought up to date first, so a message stays
// readable for the whole wait.
void WaitSeconds(Door& door, int seconds);

}  // namespace vestibar
