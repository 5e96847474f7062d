// The time limit, the inactivity limit and the carrier watch.
#pragma once

#include "base/door.h"

namespace vestibar {

// Fewer minutes left than this and the caller's time has expired.
inline constexpr Integer kMinutesLeftToStay = 2;

// Runs on every pass of the input loop: ends the door on keyboard time-out
// or expired time, and tries the line again after about one and two minutes
// without a key.
void CheckTime(Door& door, Long& last_key_seconds);
// Whole seconds of the clock from now until CheckTime, run again with the
// same last key and nothing else changed, has something to do (a time-out,
// a re-open); 0 while it has something to do on every pass. The expiry of
// the caller's time is left out: TimeLeft changes only with the status line.
Long SecondsUntilTimeCheckDue(Door& door, Long last_key_seconds);
// Caps a wait of `wait_ms` so that a caller's line whose wait does not
// wake when the caller goes (a modem's carrier-detect) is looked at about
// once a second; other waits are left as they are.
int CapWaitForCarrierLook(const Door& door, int wait_ms);
// The caller's carrier is gone: ends the door, or (when the application
// watches the carrier itself) turns it local and returns.
void CarrierLost(Door& door);
// Closes and re-opens the caller's line; bytes the caller sent before it
// are kept for the door.
void ReopenLink(Door& door);
// Once the door has been told to end (SIGHUP, SIGTERM), ends it as a lost
// caller ends it: through DoorExit, the drop file written back. A local
// door has no line to report the signal, so every polling point asks here.
void EndIfSignalled(Door& door);
// For work that runs long outside the input loop: brings the time fields
// up to date and ends the door when the caller's time is used up.
void EndIfTimeIsUp(Door& door);

}  // namespace vestibar
