#include "door/chat.h"

namespace vestibar {

// Chat and the shell are not built yet: the keys are read and routed here,
// and the door goes on with the interrupted input.
void SysopChat(Door&) {}
void DosShell(Door&) {}

}  // namespace vestibar
