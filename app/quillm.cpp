// quillm: Quillmere started by a BBS for one caller.
//   quillm <config file> [/FD] [/n | %IRQ%] [LOCAL]
// The caller's line comes from the drop file (DOOR32.SYS, or DOOR.SYS's
// COM0:STDIO / COM0:SOCKETn / COM0:HANDLEn) or from VESTIBAR_LINK (stdio,
// fd:N or a device path); VESTIBAR_TELNET=on|off switches the telnet
// filter; VESTIBAR_CHARSET (auto, cp437, utf8) the caller's character set;
// VESTIBAR_CONSOLE names the sysop's terminal. Nothing is printed to
// stdout or stderr: with a stdio link they belong to the caller.
#include <cstdlib>
#include <memory>
#include <string>

#include "app/quillmere.h"
#include "door/run.h"
#include "platform/caller_terminal.h"
#include "platform/local_terminal.h"
#include "platform/posix_link.h"
#include "platform/system_clock.h"
#include "platform/telnet_link.h"

int main(int argc, char** argv) {
  using namespace vestibar;
  // Declared before the door, which holds seams that point into it.
  const Door* started = nullptr;
  LocalTerminal terminal([&started] {
    const char* link = std::getenv("VESTIBAR_LINK");
    if (link && *link && LinkSharesTerminalWithStdin(link)) return true;
    const std::string chosen = started ? started->link_choice.setting : std::string();
    return !chosen.empty() && LinkSharesTerminalWithStdin(chosen);
  });
  Door door(std::make_unique<SystemClock>(), terminal.MakeConsole(), terminal.MakeKeyboard());
  started = &door;
  door.shell = terminal.MakeShell();
  terminal.ServeConsoles(door);  // with no terminal, sysop consoles attach on a socket
  for (int i = 1; i < argc; ++i) door.arguments.emplace_back(argv[i]);
  // The caller's terminal outermost: its UTF-8 goes through the telnet
  // filter as plain bytes.
  door.make_link = [&door](int com_port) {
    std::unique_ptr<SerialLink> link = MakeLink(door.link_choice.setting, com_port);
    if (door.link_choice.telnet) link = WrapTelnet(std::move(link));
    return WrapCallerTerminal(std::move(link), &door.state);
  };
  return RunDoor(door, quillmere::QuillmereMain);
}
