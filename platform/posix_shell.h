// The sysop's shell on Linux: a child process with the console's terminal
// as its standard input, output and error.
#pragma once

#include <string>

#include "base/shell.h"

namespace vestibar {

class PosixShell : public Shell {
 public:
  // `terminal_fd` is the sysop's terminal; it stays owned by the console.
  explicit PosixShell(int terminal_fd) : terminal_fd_(terminal_fd) {}

  // Starts `program` (a path, or a name looked up in PATH) with no
  // arguments and waits for it. When the terminal is not the door's
  // controlling terminal, the shell gets it as its own in a new session, so
  // that Ctrl-C and job control work there. The door ignores the terminal's
  // interrupt and quit keys while it waits and takes the terminal's
  // foreground back afterwards. Once the door is told to end (SIGHUP,
  // SIGTERM) the shell is hung up, and killed a second later should it
  // still run. The status is the exit code, or 128 + the signal that ended
  // the shell.
  int RunShell(const std::string& program) override;

 private:
  int terminal_fd_;
};

}  // namespace vestibar
