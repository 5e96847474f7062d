// DOOR.SYS: up to 52 lines, one value per line.
#pragma once

#include "base/door.h"

namespace vestibar {

inline constexpr int kDoorSysCheckLine = 30;

void ReadDoorSys(Door& door);
void WriteDoorSys(Door& door);

}  // namespace vestibar
