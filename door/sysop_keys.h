// The sysop's keys at the local keyboard while the door waits for a line:
// time and level up or down, the toggles, the display, chat, the shell and
// the forced exit. Only the local keyboard reaches them: nothing the caller
// sends can change time, level or toggles.
#pragma once

#include <string>

#include "base/door.h"

namespace vestibar {

// What a key asks of the line being read.
enum class SysopKeyEffect {
  kNone,        // keep reading
  kFinishLine,  // InputLine holds an arrow word the application asked for
  kReturnLine,  // InputLine holds EscChar: the sysop ended the chat
};

// Acts on one local key text (a byte, or NUL + scan code for an extended
// key), recording it as the last key the door saw.
SysopKeyEffect HandleSysopKey(Door& door, const std::string& key);

}  // namespace vestibar
