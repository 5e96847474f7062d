#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#ifndef VESTIBAR_MODULE_DIR
#define VESTIBAR_MODULE_DIR "../lib/quillmere"  // from the program's folder
#endif

namespace vestibar {

namespace {

// The folder of the running program, with its trailing slash; empty when
// the system does not tell.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(n));
  return folder.substr(0, folder.rfind('/') + 1);
}

}  // namespace

void* ModuleSymbol(const char* name, const char* symbol, std::string& why) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    why = "cannot find the program's folder for " + std::string(name);
    return nullptr;
  }
  why.clear();
  for (const std::string& path : {folder + VESTIBAR_MODULE_DIR "/" + name, folder + name}) {
    // Loaded for good: the objects it makes live until the door ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      if (const char* error = dlerror(); why.empty() && error != nullptr) why = error;
      continue;
    }
    if (void* address = dlsym(module, symbol)) return address;
    why = path + ": no " + symbol;
  }
  return nullptr;
}

}  // namespace vestibar
