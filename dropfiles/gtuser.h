// GTUSER.BBS: read at start, never written back.
#pragma once

#include "door/door.h"

namespace vestibar {

void ReadGtUser(Door& door);

}  // namespace vestibar
