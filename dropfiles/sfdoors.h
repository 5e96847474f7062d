// SFDOORS.DAT: up to 33 lines.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadSfDoors(Door& door);
void WriteSfDoors(Door& door);

}  // namespace vestibar
