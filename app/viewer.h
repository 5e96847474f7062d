// Viewing and deleting a target's file.
#pragma once

#include <string>

#include "door/door.h"

namespace quillmere {

// The file is the one the configured name stands for (BoardFileName).
// Shows the file page by page, or says it could not be found.
void ViewTarget(vestibar::Door& door, const std::string& file);
// Deletes the file when it exists; says nothing either way. A file that is
// there but cannot be deleted (read-only, a directory) is a run-time error.
void DeleteTarget(vestibar::Door& door, const std::string& file);

}  // namespace quillmere
