// DORINFOx.DEF: 13 lines; the x is the node.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadDorInfo(Door& door);
void WriteDorInfo(Door& door);

}  // namespace vestibar
