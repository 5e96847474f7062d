// Viewing and deleting a target's file.
#pragma once

#include <string>

#include "door/door.h"

namespace quillmere {

// The file is the one the configured name stands for (BoardFileName).
// Shows the file page by page, or says it could not be found.
void ViewTarget(vestibar::Door& door, const std::string& file);
// Deletes the file when it exists, once the sysop has seen its name and
// size and answered Y; the deleted text stays as NAME.bak beside it until
// the next delete of the same file. A missing file is left at that, without
// a word; one that cannot be deleted (read-only, a folder) is told about.
void DeleteTarget(vestibar::Door& door, const std::string& file);

}  // namespace quillmere
