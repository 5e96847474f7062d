// Showing text files to the caller and the sysop at once: paged, raw, the
// top-ten list, and ANSI music.
#pragma once

#include <string>
#include <string_view>

#include "base/door.h"

namespace vestibar {

// Shows a text file page by page (21 lines, then continue-or-exit). A file
// that positions the cursor itself (an ANSI animation) is sent whole.
// pause 1: PressEnter at the end. mode 1: clear the screen first; mode 2:
// the sysop's screen only; any other: from the top left without clearing.
void ShowFile(Door& door, std::string name, int pause, int mode);
// Sends a file unchanged, as fast as the line takes it (a line that cannot
// send without waiting gets 256-byte pieces); Q, X or a blank from the
// caller (or any local key) stops it, also while the line is full.
// end_mode 1: PressEnter after; 2: wait for Q, X, blank or a local key;
// other: return at once.
void TypeFile(Door& door, std::string name, int end_mode);
// The fourteen-line list named by <DoorFileName>.BUL; ask "Y" asks first.
void TopTen(Door& door, std::string_view ask);
// ANSI music: ESC [ M, the notes and SO, to the caller only.
void PlayMusic(Door& door, std::string_view music);

}  // namespace vestibar
