// Typing a new entry on the full-screen form and putting it in front of the
// target's old text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/targets.h"
#include "base/door.h"
#include "door/file_lock.h"

namespace quillmere {

// The form for one target; returns to the menu in every case.
void AddEntry(vestibar::Door& door, const Target& target);

// The entry file's text for a news entry and for a plain block (CR LF lines).
std::string NewsEntryText(const std::string& date, const std::string& time, const std::string& subject,
                          const std::vector<std::string>& lines, const std::string& signature);
std::string PlainBlockText(const std::vector<std::string>& lines);

// Puts the finished entry's text in front of the target's (and in the entry
// file) and notes it in the history log. When the target cannot be written
// the sysop is told which file and why, the text is kept in a file the
// message names, and the board file stays as it was. True when added.
bool SaveEntry(vestibar::Door& door, const Target& target, const std::string& text);

// The target's size in bytes before and after a join.
struct JoinSizes {
  long long before = 0;
  long long after = 0;
};

// Puts `entry` in front of the target's text, which is kept byte for byte;
// a missing target is created with the entry alone. The target is replaced
// atomically while the file's exclusive lock is held (the lock a delete
// takes too), so that entries added by two nodes at once are both kept and
// a delete is never undone. The wait for the lock is as `watch` says.
// Throws DoorError when it cannot (LockWaitStopped when the watch stopped
// the wait); its text names the file and the reason. Nothing is changed
// then.
JoinSizes PrependEntry(const std::string& target, std::string_view entry,
                       const vestibar::LockWatch& watch = {});

}  // namespace quillmere
