// Viewing and deleting a target's file.
#pragma once

#include <optional>
#include <string>

#include "base/door.h"
#include "door/file_lock.h"

namespace quillmere {

// The file is the one the configured name stands for (BoardFileName).
// Shows the file page by page, or says it could not be found.
void ViewTarget(vestibar::Door& door, const std::string& file);
// Deletes the file when it exists, once the sysop has seen its name and
// size and answered Y; the deleted text stays as NAME.bak beside it until
// the next delete of the same file. A missing file is left at that, without
// a word; one that cannot be deleted (read-only, a folder) is told about.
void DeleteTarget(vestibar::Door& door, const std::string& file);

// The delete itself: renames the file to NAME.bak under the file's lock,
// the one an add takes, so that an add at the same moment either comes
// first (its entry goes into the copy) or after (it starts a new file),
// and the deleted text never comes back. The size of the text moved aside;
// nothing when the file was gone by then. Throws DoorError when it cannot,
// LockWaitStopped when the watch stopped the wait; the file stays then.
std::optional<long long> MoveToBackup(const std::string& file, const vestibar::LockWatch& watch);

}  // namespace quillmere
