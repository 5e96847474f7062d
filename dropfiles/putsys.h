// Writing the drop file back at exit, by the kind that was read.
#pragma once

#include "base/door.h"

namespace vestibar {

// Writes the drop file of door.state.DropType back. Kinds that are never
// written back (CHAIN.TXT, GTUSER.BBS) succeed without touching anything.
// Returns false when there is no writer for the kind (no drop file read).
bool WriteDropFile(Door& door);

}  // namespace vestibar
