// The sysop's terminal, opened the first time the door shows or reads
// something. By then start-up has chosen the caller's line, and that matters:
// a stdio line may be this very terminal (a BBS that runs its doors on a
// pty), and then the door must stay headless rather than draw on the
// caller's screen.
//
// A door with no terminal of its own serves sysop consoles instead (see
// platform/console_server.h): they then stand in for the terminal, its
// keyboard and its shell.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/shell.h"
#include "platform/console_server.h"
#include "platform/posix_shell.h"
#include "platform/terminal_console.h"

namespace vestibar {

struct Door;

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
  // Lets the door serve sysop consoles when it turns out to have no
  // terminal. `door` must outlive this object's use by the door.
  void ServeConsoles(Door& door) { door_ = &door; }
  // The consoles' server, started the first time it is asked for once
  // start-up knows the node and there is no terminal; null otherwise.
  SysopConsoles* Consoles();
  // The consoles' server if it is already listening, without starting it.
  SysopConsoles* ListeningConsoles() const { return consoles_.get(); }

  // The three seams the door holds, all backed by this one terminal.
  std::unique_ptr<Console> MakeConsole();
  std::unique_ptr<Keyboard> MakeKeyboard();
  std::unique_ptr<Shell> MakeShell();

 private:
  std::function<bool()> caller_on_stdio_;
  bool tried_ = false;
  std::unique_ptr<TerminalConsole> terminal_;
  std::unique_ptr<PosixShell> shell_;
  Door* door_ = nullptr;
  bool consoles_tried_ = false;
  std::unique_ptr<SysopConsoles> consoles_;
};

}  // namespace vestibar
