// The continue prompts and file display that every door uses between menus.
#pragma once

#include "base/door.h"

namespace vestibar {

// Waits for Enter (or any key) under a " Press (ENTER) to Continue " line.
void PressEnter(Door& door);
// The same with "or (E) to Exit"; the answer is in InputLine.
void ContinueOrExit(Door& door);

}  // namespace vestibar
