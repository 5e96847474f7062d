// The sysop's command shell (F5): a seam, so that the door never starts a
// process itself. The real backend lives in platform/ and runs the program
// on the sysop's terminal; tests use a fake that records the call.
#pragma once

#include <string>

namespace vestibar {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs `program` as an interactive shell on the sysop's terminal, with no
  // command, and waits until the sysop leaves it. Returns its exit status,
  // or -1 with errno set when it could not be started at all.
  virtual int RunShell(const std::string& program) = 0;
  // True when the shell would run at the door's own terminal, where anyone
  // at that terminal gets it; false when an attached sysop console runs it
  // in its own process, as its own user.
  virtual bool AtDoorTerminal() const { return true; }
};

// The shell the sysop gets: COMSPEC when it names one, else SHELL, else
// /bin/sh. An empty variable counts as unset. Either argument may be null.
std::string ShellProgram(const char* comspec, const char* shell);

}  // namespace vestibar
