// CALLINFO.BBS: up to 36 lines, with its own speed codes.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadCallInfo(Door& door);
void WriteCallInfo(Door& door);

}  // namespace vestibar
