// The history log: one line for each entry added and each file deleted, so
// that the sysop can see later who changed which board file and when. All
// nodes may append to one log at the same time.
#pragma once

#include <string>
#include <string_view>

#include "base/door.h"

namespace quillmere {

// QUILLMERE_LOG when it is set, else QUILLM.LOG in the working directory.
std::string HistoryLogPath();

// Appends one line, fields separated by tabs, ending in CR LF: date, time,
// node, the caller's name, `action`, `file`, and the file's size in bytes
// before and after. A log that cannot be written costs one line in
// VESTIB.ERR; the door goes on either way.
void LogHistory(vestibar::Door& door, std::string_view action, const std::string& file,
                long long before, long long after);

}  // namespace quillmere
