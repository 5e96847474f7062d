// Putting a new entry in front of a target's old text. The old program ran
// two copy commands through the command processor for this; doing it here
// keeps configured names out of any command line and lets several nodes
// add entries to the same file at once without losing one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/editor.h"
#include "door/door_error.h"
#include "door/file_lock.h"
#include "door/files.h"

namespace quillmere {

using namespace vestibar;

namespace {

constexpr int kJoinLine = 130;           // where the error log says a join failed

// Throws the run-time error for an errno value; `what` names the step and
// the system's reason follows it, for the sysop's screen.
[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw SystemError(err, kJoinLine, what);
}

// Reads the whole of an open file, going on after short reads.
std::string ReadAll(int fd, const std::string& name) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "cannot read " + name);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The target's old text, empty when there is no target yet. A directory or
// other non-file is refused, and so is a file nobody may write: like the
// read-only attribute on DOS, the mode bits decide, whoever runs the door.
std::string OldTextOf(const std::string& target) {
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    ThrowErrno(errno, "cannot open " + target);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    ThrowErrno(err, "cannot look at " + target);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw DoorError(kErrPathFileAccess, kJoinLine, target + " is not a file");
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    close(fd);
    throw DoorError(kErrPermissionDenied, kJoinLine, target + " is read-only");
  }
  try {
    std::string text = ReadAll(fd, target);
    close(fd);
    return text;
  } catch (...) {
    close(fd);
    throw;
  }
}

}  // namespace

JoinSizes PrependEntry(const std::string& name, std::string_view entry, const LockWatch& watch) {
  const std::string target = BoardFileName(name);
  if (target.empty()) throw DoorError(kErrBadFileName, kJoinLine, "no target file name");
  // The lock stands beside the file, not on it: the rename gives the file a
  // new inode, and a node waiting on the old one would then read text that
  // is already gone.
  const FileLock lock(target, watch, kJoinLine);
  // Only now, with the lock held, is the old text the latest one.
  std::string text(entry);
  const std::string old = OldTextOf(target);
  text += old;
  try {
    ReplaceFileAtomically(target, text);
  } catch (DoorError& error) {
    if (error.line == 0) error.line = kJoinLine;
    throw;
  }
  return {static_cast<long long>(old.size()), static_cast<long long>(text.size())};
}

}  // namespace quillmere
