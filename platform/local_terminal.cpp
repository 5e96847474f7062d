#include "platform/local_terminal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vestibar {

namespace {

class TerminalScreen : public Console {
 public:
  explicit TerminalScreen(LocalTerminal& terminal) : terminal_(terminal) {}
  void Present(const LocalScreen& screen) override {
    if (auto* console = terminal_.Get()) console->Present(screen);
  }
  void Suspend() override {
    if (auto* console = terminal_.Get()) console->Suspend();
  }
  void Resume() override {
    if (auto* console = terminal_.Get()) console->Resume();
  }
  bool Headless() const override { return terminal_.Get() == nullptr; }
  void Beep() override {
    if (auto* console = terminal_.Get()) console->Beep();
  }

 private:
  LocalTerminal& terminal_;
};

class TerminalKeys : public Keyboard {
 public:
  explicit TerminalKeys(LocalTerminal& terminal) : terminal_(terminal) {}
  std::string ReadKey() override {
    auto* console = terminal_.Get();
    return console ? console->ReadKey() : std::string();
  }
  int WaitFd() const override {
    auto* console = terminal_.Tried() ? terminal_.Get() : nullptr;
    return console ? console->WaitFd() : -1;
  }

 private:
  LocalTerminal& terminal_;
};

class TerminalShell : public Shell {
 public:
  explicit TerminalShell(LocalTerminal& terminal) : terminal_(terminal) {}
  int RunShell(const std::string& program) override {
    if (Shell* shell = terminal_.GetShell()) return shell->RunShell(program);
    errno = ENOTTY;
    return -1;
  }

 private:
  LocalTerminal& terminal_;
};

}  // namespace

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

Shell* LocalTerminal::GetShell() {
  Get();
  return shell_.get();
}

std::unique_ptr<Console> LocalTerminal::MakeConsole() { return std::make_unique<TerminalScreen>(*this); }
std::unique_ptr<Keyboard> LocalTerminal::MakeKeyboard() { return std::make_unique<TerminalKeys>(*this); }
std::unique_ptr<Shell> LocalTerminal::MakeShell() { return std::make_unique<TerminalShell>(*this); }

}  // namespace vestibar
