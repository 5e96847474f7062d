// The sysop's chat with the caller (F10) and the sysop's shell (F5). Both
// interrupt whatever input is running, and afterwards put rows 1-23 back on
// both screens and hand the half-typed line back to that input.
#pragma once

#include <cstdint>
#include <span>

#include "base/door.h"

namespace vestibar {

// Runs a chat to its end (the sysop's Esc); the minutes it took are given
// back to the caller.
void SysopChat(Door& door);
// Gives the sysop a shell on the local terminal while the caller waits,
// where ShellAllowedAtDoorTerminal allows it; elsewhere the sysop's screen
// says how to allow it, and the call goes on.
void DosShell(Door& door);
// Whether F5 at the door's own terminal may start a shell: in a LOCAL run,
// or where the sysop set VESTIBAR_SHELL=on. On a careless set-up the door's
// terminal may be the caller's (a pty and a drop file that reads as local),
// and a shell there would be the door user's shell in a stranger's hands.
bool ShellAllowedAtDoorTerminal(const Door& door);
// Draws rows 1-23 of a saved screen (ScrSave's 2000 words) on both sides,
// runs of equal colour going out together.
void RedrawScreen(Door& door, std::span<const std::uint16_t> saved);

}  // namespace vestibar
