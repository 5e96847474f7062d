// quillm: Quillmere started by a BBS for one caller.
//   quillm <config file> [/FD] [/n | %IRQ%] [LOCAL]
// VESTIBAR_LINK names the caller's line (stdio, fd:N or a device path);
// VESTIBAR_CONSOLE the sysop's terminal. Nothing is printed to stdout or
// stderr: with a stdio link they belong to the caller.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/quillmere.h"
#include "door/run.h"
#include "platform/posix_link.h"
#include "platform/system_clock.h"
#include "platform/terminal_console.h"

namespace {

using namespace vestibar;

// The sysop's keys come from the console's terminal.
class ConsoleKeyboard : public Keyboard {
 public:
  explicit ConsoleKeyboard(TerminalConsole& console) : console_(console) {}
  std::string ReadKey() override { return console_.ReadKey(); }
  int WaitFd() const override { return console_.WaitFd(); }

 private:
  TerminalConsole& console_;
};

std::string LinkSetting() {
  const char* link = std::getenv("VESTIBAR_LINK");
  return link ? link : "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string link_setting = LinkSetting();
  const bool stdio_link = link_setting == "stdio";
  std::unique_ptr<TerminalConsole> terminal =
      OpenTerminalConsole(ChooseConsoleDevice(stdio_link, std::getenv("VESTIBAR_CONSOLE"), isatty(0)));
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Console> console;
  if (terminal) {
    keyboard = std::make_unique<ConsoleKeyboard>(*terminal);
    console = std::move(terminal);
  } else {
    keyboard = std::make_unique<NoKeyboard>();
    console = std::make_unique<HeadlessConsole>();
  }

  Door door(std::make_unique<SystemClock>(), std::move(console), std::move(keyboard));
  for (int i = 1; i < argc; ++i) door.arguments.emplace_back(argv[i]);
  door.make_link = [link_setting](int com_port) { return MakeLink(link_setting, com_port); };
  return RunDoor(door, quillmere::QuillmereMain);
}
