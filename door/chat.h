// The sysop's chat with the caller (F10) and the sysop's shell (F5).
#pragma once

#include "door/door.h"

namespace vestibar {

void SysopChat(Door& door);
void DosShell(Door& door);

}  // namespace vestibar
