#include "platform/local_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/door.h"
#include "base/door_clock.h"
#include "base/log_file.h"

namespace vestibar {

namespace {

// What a listing of the running doors shows of this one.
ConsoleInfo InfoOf(Door& door) {
  const DoorState& s = door.state;
  long idle = SecondsOfDay(door) - s.LastKeySeconds;
  if (idle < 0) idle += 86400;
  char started[8];
  std::snprintf(started, sizeof started, "%02d:%02d", s.DoorStartMinute / 60 % 24, s.DoorStartMinute % 60);
  return ConsoleInfo{s.Node, s.DoorName, s.DoorVersion, s.UserName, s.TimeLeft, idle, started};
}

class TerminalScreen : public Console {
 public:
  explicit TerminalScreen(LocalTerminal& terminal) : terminal_(terminal) {}
  // A present on the way (a probe, a page) leaves starting the consoles'
  // socket to the first wait or look for a key: the caller's screen, sent
  // just before, does not wait for it.
  void Present(const LocalScreen& screen) override {
    if (auto* console = terminal_.Get()) {
      console->Present(screen);
    } else if (auto* consoles = terminal_.ListeningConsoles()) {
      consoles->Present(screen);
    }
  }
  void PresentBeforeWait(const LocalScreen& screen) override {
    if (auto* console = terminal_.Get()) {
      console->Present(screen);
    } else if (auto* consoles = terminal_.Consoles()) {
      consoles->Present(screen, true);
    }
  }
  void Suspend() override {
    if (auto* console = terminal_.Get()) console->Suspend();
  }
  void Resume() override {
    if (auto* console = terminal_.Get()) console->Resume();
  }
  // Without a terminal, the console whose key it was can take the shell.
  bool Headless() const override {
    if (terminal_.Get() != nullptr) return false;
    const auto* consoles = terminal_.Consoles();
    return consoles == nullptr || !consoles->CanRunShell();
  }
  void Beep() override {
    if (auto* console = terminal_.Get()) {
      console->Beep();
    } else if (auto* consoles = terminal_.Consoles()) {
      consoles->Beep();
    }
  }

 private:
  LocalTerminal& terminal_;
};

class TerminalKeys : public Keyboard {
 public:
  explicit TerminalKeys(LocalTerminal& terminal) : terminal_(terminal) {}
  std::string ReadKey() override {
    if (auto* console = terminal_.Get()) return console->ReadKey();
    auto* consoles = terminal_.Consoles();
    return consoles ? consoles->ReadKey() : std::string();
  }
  // The consoles' descriptor stands for all of them and their socket.
  int WaitFd() const override {
    if (!terminal_.Tried()) return -1;
    if (auto* console = terminal_.Get()) return console->WaitFd();
    auto* consoles = terminal_.Consoles();
    return consoles ? consoles->WaitFd() : -1;
  }

 private:
  LocalTerminal& terminal_;
};

class TerminalShell : public Shell {
 public:
  explicit TerminalShell(LocalTerminal& terminal) : terminal_(terminal) {}
  // An attached console runs its own user's shell on its own terminal; the
  // door only waits for it.
  int RunShell(const std::string& program) override {
    if (Shell* shell = terminal_.GetShell()) return shell->RunShell(program);
    if (auto* consoles = terminal_.Consoles(); consoles && consoles->CanRunShell()) {
      consoles->RunShell();
      return 0;
    }
    errno = ENOTTY;
    return -1;
  }
  bool AtDoorTerminal() const override { return terminal_.GetShell() != nullptr; }

 private:
  LocalTerminal& terminal_;
};

}  // namespace

// Beside its one user rather than with the curses console, which quillm
// loads only when there is a terminal to open.
std::string ChooseConsoleDevice(bool stdio_link, const char* vestibar_console_env,
                                bool stdin_is_tty) {
  if (vestibar_console_env != nullptr && vestibar_console_env[0] != '\0')
    return vestibar_console_env;
  if (stdio_link) return "";
  return stdin_is_tty ? "/dev/tty" : "";
}

TerminalConsole* LocalTerminal::Get() {
  if (!tried_) {
    tried_ = true;
    const std::string device =
        ChooseConsoleDevice(caller_on_stdio_(), std::getenv("VESTIBAR_CONSOLE"), isatty(0) == 1);
    if (!device.empty()) terminal_ = OpenTerminalConsole(device);
    if (terminal_) shell_ = std::make_unique<PosixShell>(terminal_->WaitFd());
  }
  return terminal_.get();
}

SysopConsoles* LocalTerminal::Consoles() {
  if (consoles_tried_) return consoles_.get();
  // The socket is named for the node: none before start-up has read it.
  if (door_ == nullptr || !door_->node_known) return nullptr;
  consoles_tried_ = true;
  if (Get() != nullptr) return nullptr;
  Door& door = *door_;
  ConsoleServerOptions options;
  options.dir = ConsoleRuntimeDir(std::getenv("VESTIBAR_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR"),
                                  geteuid());
  options.node = door.state.Node;
  options.info = [&door] { return InfoOf(door); };
  options.remove_on_fatal_signals = true;
  std::string why;
  consoles_ = SysopConsoles::Listen(std::move(options), why);
  // The door goes on without consoles; the sysop learns why from the log.
  if (!consoles_)
    AppendErrorLog("Vestibar: no sysop console: " + why + " ON " + DateText(door) + " AT " +
                   TimeText(door) + "\r\n");
  return consoles_.get();
}

Shell* LocalTerminal::GetShell() {
  Get();
  return shell_.get();
}

std::unique_ptr<Console> LocalTerminal::MakeConsole() { return std::make_unique<TerminalScreen>(*this); }
std::unique_ptr<Keyboard> LocalTerminal::MakeKeyboard() { return std::make_unique<TerminalKeys>(*this); }
std::unique_ptr<Shell> LocalTerminal::MakeShell() { return std::make_unique<TerminalShell>(*this); }

}  // namespace vestibar
