// USERINFO.DAT: read after the DOOR.SYS of the same directory; only it is written back.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadUserInfo(Door& door);
void WriteUserInfo(Door& door);

}  // namespace vestibar
