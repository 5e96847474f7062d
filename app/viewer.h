// Viewing and deleting a target's file.
#pragma once

#include <string>

#include "door/door.h"

namespace quillmere {

// Shows the file page by page, or says it could not be found.
void ViewTarget(vestibar::Door& door, const std::string& file);
// Deletes the file when it exists; says nothing either way.
void DeleteTarget(vestibar::Door& door, const std::string& file);

}  // namespace quillmere
