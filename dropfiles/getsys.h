// Reading the drop file at start: the kind is chosen by the end of its path.
#pragma once

#include <string_view>

#include "base/door.h"

namespace vestibar {

// The kind a drop-file path names (its upper-cased end), kDropNone when it
// names none of the ten.
DropKind DropKindOfPath(std::string_view path);
// Runs the reader for door.state.DropPath (a path of one of the ten kinds).
// For USERINFO.DAT the DOOR.SYS of the same directory is read first.
void ReadDropFile(Door& door);

}  // namespace vestibar
