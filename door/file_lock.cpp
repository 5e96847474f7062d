#include "door/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "door/files.h"
#include "door/timewatch.h"
#include "screen/statusline.h"

namespace vestibar {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kFirstPause{2};
constexpr milliseconds kLongestPause{100};

// The end signals that have a handler, held back for the length of a wait.
// One that arrives meanwhile stays pending, where the wait can see it, and
// reaches its handler when the old mask comes back. A signal left at its
// default action is not touched: it ends the process as it always would.
class HeldEndSignals {
 public:
  explicit HeldEndSignals(bool with_hangup) {
    sigemptyset(&held_);
    HoldIfHandled(SIGTERM);
    if (with_hangup) HoldIfHandled(SIGHUP);
    active_ = sigprocmask(SIG_BLOCK, &held_, &old_) == 0;
  }
  ~HeldEndSignals() {
    if (active_) sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  HeldEndSignals(const HeldEndSignals&) = delete;
  HeldEndSignals& operator=(const HeldEndSignals&) = delete;

  bool Arrived() const {
    sigset_t pending;
    if (!active_ || sigpending(&pending) != 0) return false;
    for (int signal_number : {SIGTERM, SIGHUP})
      if (sigismember(&held_, signal_number) == 1 && sigismember(&pending, signal_number) == 1) return true;
    return false;
  }

 private:
  void HoldIfHandled(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (handled) sigaddset(&held_, signal_number);
  }

  sigset_t held_{};
  sigset_t old_{};
  bool active_ = false;
};

void Pause(milliseconds span) {
  timespec left{static_cast<time_t>(span.count() / 1000), static_cast<long>(span.count() % 1000) * 1000000L};
  // An interruption only ends this slice early; the loop looks again.
  nanosleep(&left, nullptr);
}

[[noreturn]] void ThrowErrno(int err, int error_line, const std::string& what) {
  throw DoorError(ErrorNumberFromErrno(err), error_line, what + ": " + std::strerror(err));
}

// The directory part of a path ("." when there is none) and its base name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a name leads to: a symbolic link's end when there is one.
std::string FileAtTheEnd(const std::string& path) {
  struct stat link_st {};
  if (lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
  }
  return path;
}

// Who may take the lock: the users who may write the file. Group members
// when the file (or, while it is missing, its folder) lets its group write,
// never everybody: a read lock needs no more than read access, so a lock
// file others may open at all is one they could hold.
struct LockAccess {
  mode_t mode = 0600;
  gid_t gid = static_cast<gid_t>(-1);
};

LockAccess AccessFor(const std::string& file, const std::string& dir) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 && stat(dir.c_str(), &st) != 0) return {};
  return {static_cast<mode_t>((st.st_mode & S_IWGRP) ? 0660 : 0600), st.st_gid};
}

// Opens the lock file for writing, making it when it is missing. Never
// through a link, never anything but a plain file; a FIFO planted there
// cannot hold the open.
int OpenLockFile(const std::string& lock, const LockAccess& access, int error_line) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = open(lock.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, access.mode);
      if (fd < 0 && errno == EEXIST) continue;  // another node made it first
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        throw DoorError(kErrPathNotFound, error_line, "no directory for " + lock);
      if (fd < 0) ThrowErrno(errno, error_line, "cannot create the lock file " + lock);
    }
    // A link (O_NOFOLLOW), a FIFO without a reader, a folder.
    if (fd < 0 && (errno == ELOOP || errno == ENXIO || errno == EISDIR))
      throw DoorError(kErrPathFileAccess, error_line, "the lock file " + lock + " is not a plain file");
    if (fd < 0) ThrowErrno(errno, error_line, "cannot open the lock file " + lock);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      throw DoorError(kErrPathFileAccess, error_line, "the lock file " + lock + " is not a plain file");
    }
    if (st.st_uid == geteuid()) {
      // Ours: it follows the file's access, whatever the umask made of it.
      if (access.gid != st.st_gid) {
        [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), access.gid);
      }
      if (fchmod(fd, access.mode) == 0) st.st_mode = (st.st_mode & ~07777) | access.mode;
    }
    if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
      close(fd);
      throw DoorError(kErrPermissionDenied, error_line,
                      "every user may open the lock file " + lock + " (chmod o-rw it)");
    }
    return fd;
  }
  throw DoorError(kErrPathFileAccess, error_line, "the lock file " + lock + " keeps changing");
}

// One try for the exclusive lock of the whole lock file; false while
// another holds it. The lock belongs to this open file, not the process.
bool TryLock(int fd, const std::string& lock, int error_line) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
  int err = errno;
  if (err == EINVAL) {  // a kernel without open-file locks
    request.l_pid = 0;
    if (fcntl(fd, F_SETLK, &request) == 0) return true;
    err = errno;
  }
  if (err == EAGAIN || err == EACCES || err == EINTR) return false;
  // A file system without locks (some network mounts) still lets the door
  // do its work, as safely as it ever was on DOS.
  if (err == ENOLCK || err == EOPNOTSUPP) return true;
  ThrowErrno(err, error_line, "cannot lock " + lock);
}

}  // namespace

LockWaitEnd WaitForLock(const std::function<bool()>& try_lock, const LockWatch& watch) {
  if (try_lock()) return LockWaitEnd::kHeld;
  if (watch.waiting) watch.waiting();
  const HeldEndSignals signals(watch.hangup_ends_wait);
  const steady_clock::time_point deadline = steady_clock::now() + watch.limit;
  milliseconds pause = kFirstPause;
  for (;;) {
    if (signals.Arrived() || (watch.stop && watch.stop())) return LockWaitEnd::kStopped;
    const steady_clock::time_point now = steady_clock::now();
    if (now >= deadline) return LockWaitEnd::kTimedOut;
    Pause(std::min(pause, std::chrono::ceil<milliseconds>(deadline - now)));
    pause = std::min(pause * 2, kLongestPause);
    if (try_lock()) return LockWaitEnd::kHeld;
  }
}

DoorError LockTimeOut(const std::string& file, milliseconds limit, int error_line) {
  const long long tenths = std::chrono::duration_cast<std::chrono::duration<long long, std::deci>>(limit).count();
  std::string span = std::to_string(tenths / 10);
  if (tenths % 10 != 0) span += "." + std::to_string(tenths % 10);
  // Also the reason the error screen and log give when nothing catches it.
  const std::string text = file + " stayed locked by another program for " + span + " seconds";
  return DoorError(kErrDeviceTimeout, error_line, text, text);
}

std::string FileLock::LockFileOf(const std::string& path) {
  const auto [dir, base] = SplitPath(FileAtTheEnd(path));
  // Short enough to stay a legal name whatever the file's length.
  return dir + "/." + base.substr(0, 200) + ".lock";
}

FileLock::FileLock(const std::string& path, const LockWatch& watch, int error_line) {
  const std::string end = FileAtTheEnd(path);
  const std::string lock = LockFileOf(path);
  fd_ = OpenLockFile(lock, AccessFor(end, SplitPath(end).first), error_line);
  try {
    switch (WaitForLock([&] { return TryLock(fd_, lock, error_line); }, watch)) {
      case LockWaitEnd::kHeld: return;
      case LockWaitEnd::kTimedOut: throw LockTimeOut(path, watch.limit, error_line);
      case LockWaitEnd::kStopped:
        throw LockWaitStopped(kErrDeviceTimeout, error_line,
                              "the call ended while " + path + " was locked by another program");
    }
  } catch (...) {
    close(fd_);
    throw;
  }
}

FileLock::~FileLock() { close(fd_); }  // closing lets the lock go

LockWatch CallerLockWatch(Door& door, std::function<void()> waiting) {
  LockWatch watch;
  watch.limit = door.lock_wait_limit;
  watch.waiting = std::move(waiting);
  // The time counts only when it runs out during the wait; before it, the
  // polling loop is the judge.
  UpdateTimeFields(door);
  const bool had_time = door.state.TimeLeft >= 2;
  watch.stop = [&door, had_time] {
    DoorState& s = door.state;
    if (s.Local == 0 && door.link && (door.link->LinkNoCarrier() != 0 || door.link->CarrierEventRaised()))
      return true;
    UpdateTimeFields(door);
    return had_time && s.TimeLeft < 2;
  };
  return watch;
}

void EndWhenCallerGone(Door& door) {
  EndIfSignalled(door);
  DoorState& s = door.state;
  if (s.Local == 0 && door.link) {
    const bool no_carrier = door.link->LinkNoCarrier() != 0;
    if (TakeCarrierEvent(door) || no_carrier) CarrierLost(door);
  }
  UpdateTimeFields(door);
  if (s.TimeLeft < 2) CheckTime(door, s.LastKeySeconds);
}

}  // namespace vestibar
