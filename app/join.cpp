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
#include <utility>

#include "app/editor.h"
#include "base/door_error.h"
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

// An open descriptor, closed when the holder goes; -1 for none.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The target's old text, open for reading; none when there is no target
// yet. A directory or other non-file is refused, and so is a file nobody
// may write: like the read-only attribute on DOS, the mode bits decide,
// whoever runs the door.
OpenFile OpenOldText(const std::string& target) {
  OpenFile file(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) {
    if (errno == ENOENT) return file;
    ThrowErrno(errno, "cannot open " + target);
  }
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) ThrowErrno(errno, "cannot look at " + target);
  if (!S_ISREG(st.st_mode)) throw DoorError(kErrPathFileAccess, kJoinLine, target + " is not a file");
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw DoorError(kErrPermissionDenied, kJoinLine, target + " is read-only");
  return file;
}

}  // namespace

JoinSizes PrependEntry(const std::string& name, std::string_view entry, const LockWatch& watch) {
  const std::string target = BoardFileName(name);
  if (target.empty()) throw DoorError(kErrBadFileName, kJoinLine, "no target file name");
  // The lock stands beside the file, not on it: the rename gives the file a
  // new inode, and a node waiting on the old one would then read text that
  // is already gone.
  const FileLock lock(target, watch, kJoinLine);
  // Only now, with the lock held, is the old text the latest one. It is
  // copied across from the file, never held in memory: a board file may be
  // of any size.
  const OpenFile old = OpenOldText(target);
  try {
    long long before = 0;
    if (old.fd() >= 0) {
      before = ReplaceFileAtomically(target, entry, old.fd());
    } else {
      ReplaceFileAtomically(target, entry);
    }
    return {before, before + static_cast<long long>(entry.size())};
  } catch (DoorError& error) {
    if (error.line == 0) error.line = kJoinLine;
    throw;
  }
}

}  // namespace quillmere
