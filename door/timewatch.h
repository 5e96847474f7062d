// The time limit, the inactivity limit and the carrier watch.
#pragma once

#include "door/door.h"

namespace vestibar {

// Runs on every pass of the input loop: ends the door on keyboard time-out
// or expired time, and tries the line again after about one and two minutes
// without a key.
void CheckTime(Door& door, Long& last_key_seconds);
// The caller's carrier is gone: ends the door, or (when the application
// watches the carrier itself) turns it local and returns.
void CarrierLost(Door& door);
// Closes and re-opens the caller's line.
void ReopenLink(Door& door);
// For work that runs long outside the input loop: brings the time fields
// up to date and ends the door when the caller's time is used up.
void EndIfTimeIsUp(Door& door);

}  // namespace vestibar
