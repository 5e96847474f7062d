// The sysop's two status rows (24 and 25 of the local screen) and the time
// bookkeeping behind them. Nothing here reaches the caller.
//
//   row 24: node, (speed[E]) name, door name+version, minutes used, PCBoard
//           exit flag (col 74, blinking), logon time (75-79)
//   row 25: G/A, (date), Sec(0)=level, Times On=n  Up:Dn=u:d, HOME=Help,
//           minutes left (70-73), clock (75-79)
#pragma once

#include "base/door.h"

namespace vestibar {

// Recomputes MinutesInDoor, MinutesUsed and TimeLeft from the clock (always),
// and redraws the status rows when the local display is on.
void StatusLine(Door& door);
// Swaps the status rows for the legend of the sysop's keys, and back.
void KeyHelp(Door& door);
// The time bookkeeping alone.
void UpdateTimeFields(Door& door);

}  // namespace vestibar
