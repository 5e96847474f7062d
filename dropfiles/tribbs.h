// TRIBBS.SYS: lines kept exactly as read, trailing spaces included.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadTribbs(Door& door);
void WriteTribbs(Door& door);

}  // namespace vestibar
