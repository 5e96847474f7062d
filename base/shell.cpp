#include "base/shell.h"

namespace vestibar {

std::string ShellProgram(const char* comspec, const char* shell) {
  if (comspec != nullptr && comspec[0] != '\0') return comspec;
  if (shell != nullptr && shell[0] != '\0') return shell;
  return "/bin/sh";
}

}  // namespace vestibar
