// Typing a new entry on the full-screen form and putting it in front of the
// target's old text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/targets.h"
#include "door/door.h"

namespace quillmere {

// The form for one target; returns to the menu in every case.
void AddEntry(vestibar::Door& door, const Target& target);

// The entry file's text for a news entry and for a plain block (CR LF lines).
std::string NewsEntryText(const std::string& date, const std::string& time, const std::string& subject,
                          const std::vector<std::string>& lines, const std::string& signature);
std::string PlainBlockText(const std::vector<std::string>& lines);

// Puts `entry` in front of the target's text, which is kept byte for byte;
// a missing target is created with the entry alone. The target is replaced
// atomically while an exclusive lock is held, so that entries added by two
// nodes at once are both kept. Throws DoorError when it cannot.
void PrependEntry(const std::string& target, std::string_view entry);

}  // namespace quillmere
