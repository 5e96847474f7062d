// The sysop's curses terminal and the telnet filter need large libraries
// (ncursesw, libtelnet) that most door runs never use. quillm carries them as
// modules (platform/modules/) and loads one the first time it is needed, so
// that a start pays for neither.
#pragma once

#include <string>

namespace vestibar {

// The address of `symbol` in the module file `name`, loaded once: from the
// installed module folder beside the program's own, else from the program's
// own folder (a build tree). Null when neither gives it; `why` then says why.
void* ModuleSymbol(const char* name, const char* symbol, std::string& why);

}  // namespace vestibar
