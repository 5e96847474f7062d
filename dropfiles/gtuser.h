// GTUSER.BBS: read at start, never written back.
#pragma once

#include "base/door.h"

namespace vestibar {

void ReadGtUser(Door& door);

}  // namespace vestibar
