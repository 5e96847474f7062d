// Clearing the whole screen or part of a row, on both screens at once.
#pragma once

#include "base/door.h"

namespace vestibar {

// Clears the screen in background `colour` (8-31 folded onto 0-7, 32 and
// above black) and puts the cursor home.
void DoorCls(Door& door, int colour);
// Clears columns 1 to col of row; rows outside 1-23 or columns outside 1-80
// do nothing.
void ClrSol(Door& door, int row, int col, int bg);
// Clears row from col to its end; same limits as ClrSol.
void ClrEol(Door& door, int row, int col, int bg);

}  // namespace vestibar
