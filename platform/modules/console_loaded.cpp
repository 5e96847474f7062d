// quillm's OpenTerminalConsole: the curses console from its module, loaded
// the first time the door opens a terminal.
#include <memory>
#include <string>

#include "platform/module_loader.h"
#include "platform/system_log.h"
#include "platform/terminal_console.h"

namespace vestibar {

std::unique_ptr<TerminalConsole> OpenTerminalConsole(const std::string& device) {
  using Open = TerminalConsole* (*)(const char*);
  std::string why;
  const auto open = reinterpret_cast<Open>(ModuleSymbol("quillm-console.so", "vestibar_open_terminal_console", why));
  if (open == nullptr) {
    // Headless, as on a terminal that cannot be used; the log tells why.
    SystemLogError("cannot load the sysop's console: " + why);
    return nullptr;
  }
  return std::unique_ptr<TerminalConsole>(open(device.c_str()));
}

}  // namespace vestibar
