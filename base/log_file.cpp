#include "base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vestibar {

int OpenLogForAppend(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0644);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = EINVAL;
  else if (st.st_nlink > 1) err = EMLINK;  // a second name: it may be someone else's file
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
}

std::string LogNumber(int n) {
  return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n) + " ";
}

void AppendErrorLog(const std::string& line) {
  int fd = OpenLogForAppend(kErrorLogName);
  if (fd < 0) return;
  // One write, so that two nodes failing at once do not interleave lines.
  [[maybe_unused]] ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace vestibar
