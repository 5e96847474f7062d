#include "support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace vestibar::testing {

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

std::string ProgramOthersCanRun(const std::string& program) {
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  const std::lock_guard<std::mutex> lock(mutex);
  if (auto it = copies.find(program); it != copies.end()) return it->second;
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "vestibar-run-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return program;
  chmod(dir.c_str(), 0755);
  const std::string copy = dir + "/" + fs::path(program).filename().string();
  std::error_code error;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (error || chmod(copy.c_str(), 0755) != 0) return program;
  return copies[program] = copy;
}

}  // namespace vestibar::testing
