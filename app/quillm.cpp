// quillm: Quillmere started by a BBS for one caller.
//   quillm <config file> [/FD] [/n | %IRQ%] [LOCAL]
// The caller's line comes from the drop file (DOOR32.SYS, or DOOR.SYS's
// COM0:STDIO / COM0:SOCKETn / COM0:HANDLEn) or from VESTIBAR_LINK (stdio,
// fd:N or a device path); VESTIBAR_TELNET=on|off switches the telnet
// filter; VESTIBAR_CONSOLE names the sysop's terminal. Nothing is printed to
// stdout or stderr: with a stdio link they belong to the caller.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/quillmere.h"
#include "door/run.h"
#include "platform/local_terminal.h"
#include "platform/posix_link.h"
#include "platform/system_clock.h"
#include "platform/telnet_link.h"

int main(int argc, char** argv) {
  using namespace vestibar;
  // A write past the file size limit (ulimit -f) fails like a full disk,
  // which the door reports, instead of a signal that kills it before it can
  // log or write the drop file back. The sysop's shell gets the default back.
  std::signal(SIGXFSZ, SIG_IGN);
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
  for (int i = 1; i < argc; ++i) door.arguments.emplace_back(argv[i]);
  door.make_link = [&door](int com_port) {
    std::unique_ptr<SerialLink> link = MakeLink(door.link_choice.setting, com_port);
    return door.link_choice.telnet ? WrapTelnet(std::move(link)) : std::move(link);
  };
  return RunDoor(door, quillmere::QuillmereMain);
}
