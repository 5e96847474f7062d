// The sysop's side of the door: the terminal that shows the local screen,
// and the keyboard the sysop types on. Both are seams with a real ncursesw
// backend in platform/ and fakes in tests. Nothing a caller sends ever comes
// through the keyboard.
#pragma once

#include <string>

namespace vestibar {

class LocalScreen;

class Console {
 public:
  virtual ~Console() = default;
  // Shows the current state of the local screen (only what changed needs
  // to reach the terminal).
  virtual void Present(const LocalScreen& screen) = 0;
  // The same, at once: the door is about to wait with nothing else running,
  // so an update a console would hold back for a moment would go unseen
  // for the whole wait.
  virtual void PresentBeforeWait(const LocalScreen& screen) { Present(screen); }
  // Hands the terminal to another program (the sysop's shell) and back.
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual bool Headless() const { return true; }
  // Sounds the sysop's bell.
  virtual void Beep() {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key as a PC key text: empty when none is waiting, one byte for
  // an ordinary key, NUL + scan code for an extended key. Never waits.
  virtual std::string ReadKey() = 0;
  // Descriptor to wait on with poll() for keys, or -1.
  virtual int WaitFd() const { return -1; }
};

// A console with no terminal: the door runs, nothing is shown.
class HeadlessConsole : public Console {
 public:
  void Present(const LocalScreen&) override {}
};

// A keyboard that never has a key.
class NoKeyboard : public Keyboard {
 public:
  std::string ReadKey() override { return {}; }
};

}  // namespace vestibar
