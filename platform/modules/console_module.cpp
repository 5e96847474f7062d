// The module quillm-console.so: the sysop's curses terminal, with ncursesw.
#include <memory>

#include "platform/terminal_console.h"

extern "C" __attribute__((visibility("default"))) vestibar::TerminalConsole* vestibar_open_terminal_console(
    const char* device) {
  return vestibar::OpenTerminalConsole(device).release();
}
