// The sysop's terminal, opened the first time the door shows or reads
// something. By then start-up has chosen the caller's line, and that matters:
// a stdio line may be this very terminal (a BBS that runs its doors on a
// pty), and then the door must stay headless rather than draw on the
// caller's screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "door/console.h"
#include "door/shell.h"
#include "platform/posix_shell.h"
#include "platform/terminal_console.h"

namespace vestibar {

class LocalTerminal {
 public:
  // `caller_on_stdio` tells, when asked, whether the caller's line is stdio.
  explicit LocalTerminal(std::function<bool()> caller_on_stdio)
      : caller_on_stdio_(std::move(caller_on_stdio)) {}

  // The open terminal, or null when the door runs headless.
  TerminalConsole* Get();
  Shell* GetShell();
  // Whether Get() has been tried; until then there is nothing to wait on.
  bool Tried() const { return tried_; }

  // The three seams the door holds, all backed by this one terminal.
  std::unique_ptr<Console> MakeConsole();
  std::unique_ptr<Keyboard> MakeKeyboard();
  std::unique_ptr<Shell> MakeShell();

 private:
  std::function<bool()> caller_on_stdio_;
  bool tried_ = false;
  std::unique_ptr<TerminalConsole> terminal_;
  std::unique_ptr<PosixShell> shell_;
};

}  // namespace vestibar
