// Reading the drop file at start: the kind is chosen by the end of its path.
#pragma once

#include <string_view>

#include "door/door.h"

namespace vestibar {

// The kind a drop-file path names (its upper-cased end), kDropNone when it
// names none of the ten.
DropKind DropKindOfPath(std::string_view path);
// Runs the reader for door.state.DropPath. For USERINFO.DAT the DOOR.SYS of
// the same directory is read first. Returns false when the path names no
// kind this door can read.
bool ReadDropFile(Door& door);

}  // namespace vestibar
